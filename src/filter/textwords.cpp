#include "textwords.h"

namespace {

enum class Kind { Plain, Ideograph, Kana };

bool isLetterOrNumber(QChar::Category category)
{
    return (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other)
        || (category >= QChar::Number_DecimalDigit && category <= QChar::Number_Other);
}

bool isMark(QChar::Category category)
{
    return category >= QChar::Mark_NonSpacing && category <= QChar::Mark_Enclosing;
}

// The straight and typographic apostrophes, and the full-width one. (The modifier
// letter apostrophe is a letter by its category and needs no rule.)
bool isApostrophe(char32_t c)
{
    return c == U'\'' || c == U'\u2019' || c == U'\uFF07';
}

Kind kindOf(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
        return Kind::Ideograph;
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
        return Kind::Kana;
    default:
        // The prolonged sound marks belong to no script but only ever lengthen kana.
        return c == U'\u30FC' || c == U'\uFF70' ? Kind::Kana : Kind::Plain;
    }
}

// The expansion of a character whose full case folding is longer than one
// character, for those Qt's one-to-one folding leaves alone; empty otherwise.
QStringView fullFolding(QChar c)
{
    switch (c.unicode()) {
    case u'\u00DF': return u"ss";  // ß (and ẞ, which folds to it first)
    case u'\uFB00': return u"ff";
    case u'\uFB01': return u"fi";
    case u'\uFB02': return u"fl";
    case u'\uFB03': return u"ffi";
    case u'\uFB04': return u"ffl";
    case u'\uFB05':
    case u'\uFB06': return u"st";
    default: return {};
    }
}

class Reader {
public:
    explicit Reader(const std::function<void(const TextWords::Word &)> &take) : m_take(take) {}

    void letter(qsizetype at, QStringView unit, char32_t c)
    {
        const Kind kind = kindOf(c);
        if (!m_raw.isEmpty() && (kind != m_kind || kind == Kind::Ideograph))
            flush();
        if (m_raw.isEmpty()) {
            m_start = at;
            m_kind = kind;
            m_ascii = true;
        }
        append(unit, c);
        m_apostrophe = false;
        m_marks = 0;
    }

    void mark(QStringView unit, char32_t c)
    {
        // A mark after a letter belongs to it; one after a space or an apostrophe has
        // no letter to join and separates like punctuation. No script stacks more
        // than a few marks on a letter; a longer pile (which would make normalising
        // it slow) ends the word.
        if (m_raw.isEmpty() || m_apostrophe || ++m_marks > maxMarks) {
            flush();
        } else {
            append(unit, c);
        }
    }

    void apostrophe()
    {
        // Held back: the word goes on only if a letter of the same kind follows.
        if (m_raw.isEmpty() || m_apostrophe || m_kind != Kind::Plain)
            flush();
        else
            m_apostrophe = true;
    }

    void flush()
    {
        m_apostrophe = false;
        m_marks = 0;
        if (m_raw.isEmpty())
            return;
        TextWords::Word word;
        word.start = m_start;
        if (m_ascii) {
            word.key = m_raw.toLatin1();
            for (char &c : word.key) {
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            }
        } else {
            // Qt folds one character to one; the full folding's expansions that
            // matter in writing (sharp s, the Latin ligatures) are added here. Folding
            // can undo a composition, so the text is composed again afterwards.
            const QString simple = m_raw.normalized(QString::NormalizationForm_C).toCaseFolded();
            QString folded;
            folded.reserve(simple.size());
            for (const QChar c : simple) {
                if (const QStringView expanded = fullFolding(c); !expanded.isEmpty())
                    folded.append(expanded);
                else
                    folded.append(c);
            }
            word.key = folded.normalized(QString::NormalizationForm_C).toUtf8();
        }
        m_raw.clear();
        m_take(word);
    }

private:
    void append(QStringView unit, char32_t c)
    {
        m_raw.append(unit);
        m_ascii = m_ascii && c < 0x80;
    }

    const std::function<void(const TextWords::Word &)> &m_take;
    QString m_raw;
    qsizetype m_start = 0;
    Kind m_kind = Kind::Plain;
    bool m_ascii = true;
    bool m_apostrophe = false;
    int m_marks = 0; // marks joined to the last letter
    // As in Unicode's stream-safe text format.
    static constexpr int maxMarks = 30;
};

} // namespace

namespace TextWords {

void forEach(const QString &text, const std::function<void(const Word &)> &take)
{
    Reader reader(take);
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        char32_t c = text.at(i).unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        const QStringView unit = QStringView(text).sliced(i, length);
        const QChar::Category category = QChar::category(c);
        if (isLetterOrNumber(category))
            reader.letter(i, unit, c);
        else if (isMark(category))
            reader.mark(unit, c);
        else if (isApostrophe(c))
            reader.apostrophe();
        else
            reader.flush();
        i += length;
    }
    reader.flush();
}

} // namespace TextWords
