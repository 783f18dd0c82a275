#include "textwords.h"

#include <string>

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
    // No ideograph or kana lies below the CJK punctuation block.
    if (c < 0x3000)
        return Kind::Plain;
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

// Reads one text's words. A word is the stretch of the text from its first letter
// to its last letter or mark, inner apostrophes included; its key is built as it
// grows while every character lies below U+0300, and from the stretch itself when
// the word ends otherwise.
class Reader {
public:
    Reader(const QString &text, const std::function<void(const TextWords::Word &)> &take)
        : m_text(text), m_take(take)
    {
    }

    void letter(qsizetype at, qsizetype length, char32_t c)
    {
        const Kind kind = kindOf(c);
        if (inWord() && (kind != m_kind || kind == Kind::Ideograph))
            flush();
        if (!inWord()) {
            m_start = at;
            m_kind = kind;
            m_simple = true;
            m_key.clear();
        }
        append(at, length, c);
        m_apostrophe = false;
        m_marks = 0;
    }

    void mark(qsizetype at, qsizetype length, char32_t c)
    {
        // A mark after a letter belongs to it; one after a space or an apostrophe has
        // no letter to join and separates like punctuation. No script stacks more
        // than a few marks on a letter; a longer pile (which would make normalising
        // it slow) ends the word.
        if (!inWord() || m_apostrophe || ++m_marks > maxMarks)
            flush();
        else
            append(at, length, c);
    }

    void apostrophe()
    {
        // Held back: the word goes on only if a letter of the same kind follows.
        if (!inWord() || m_apostrophe || m_kind != Kind::Plain)
            flush();
        else
            m_apostrophe = true;
    }

    void flush()
    {
        m_apostrophe = false;
        m_marks = 0;
        if (!inWord())
            return;
        if (!m_simple) {
            const QByteArray key = slowKey();
            m_key.assign(key.constData(), size_t(key.size()));
        }
        m_take(TextWords::Word{m_start, QByteArrayView(m_key.data(), qsizetype(m_key.size()))});
        m_end = -1;
    }

private:
    bool inWord() const { return m_end >= 0; }

    void append(qsizetype at, qsizetype length, char32_t c)
    {
        m_end = at + length;
        // Below the combining marks every letter is precomposed and folds to a
        // precomposed letter: such a word is in NFC before and after folding, and is
        // folded character by character (the common case, kept cheap).
        if (c >= 0x300)
            m_simple = false;
        else if (m_simple)
            appendFolded(QChar(char16_t(c)));
    }

    // One character below U+0300, folded, in UTF-8.
    void appendFolded(QChar c)
    {
        if (c.unicode() < 0x80) {
            const char ascii = char(c.unicode());
            m_key.push_back(ascii >= 'A' && ascii <= 'Z' ? char(ascii - 'A' + 'a') : ascii);
            return;
        }
        const QStringView expanded = fullFolding(c);
        if (!expanded.isEmpty()) {
            for (const QChar e : expanded)
                m_key.push_back(char(e.unicode()));
            return;
        }
        const char16_t u = QChar::toCaseFolded(c.unicode());
        if (u < 0x800) {
            m_key.push_back(char(0xC0 | (u >> 6)));
            m_key.push_back(char(0x80 | (u & 0x3F)));
        } else {
            m_key.push_back(char(0xE0 | (u >> 12)));
            m_key.push_back(char(0x80 | ((u >> 6) & 0x3F)));
            m_key.push_back(char(0x80 | (u & 0x3F)));
        }
    }

    // The key of a word with characters from U+0300 on: composed, folded, composed
    // again (folding can undo a composition). Qt folds one character to one; the
    // full folding's expansions that matter in writing (sharp s, the Latin
    // ligatures) are added here.
    QByteArray slowKey() const
    {
        QString raw;
        raw.reserve(m_end - m_start);
        for (qsizetype i = m_start; i < m_end; ++i) {
            const QChar c = m_text.at(i);
            if (!isApostrophe(c.unicode()))
                raw.append(c);
        }
        const QString simple = raw.normalized(QString::NormalizationForm_C).toCaseFolded();
        QString folded;
        folded.reserve(simple.size());
        for (const QChar c : simple) {
            if (const QStringView expanded = fullFolding(c); !expanded.isEmpty())
                folded.append(expanded);
            else
                folded.append(c);
        }
        return folded.normalized(QString::NormalizationForm_C).toUtf8();
    }

    const QString &m_text;
    const std::function<void(const TextWords::Word &)> &m_take;
    std::string m_key; // grown by one byte at a time, which QByteArray makes slow
    qsizetype m_start = 0;
    qsizetype m_end = -1; // after the word's last unit; -1 between words
    Kind m_kind = Kind::Plain;
    bool m_simple = true;     // every character so far lies below U+0300
    bool m_apostrophe = false;
    int m_marks = 0; // marks joined to the last letter
    // As in Unicode's stream-safe text format.
    static constexpr int maxMarks = 30;
};

} // namespace

namespace TextWords {

void forEach(const QString &text, const std::function<void(const Word &)> &take)
{
    Reader reader(text, take);
    const qsizetype size = text.size();
    const QChar *units = text.constData();
    for (qsizetype i = 0; i < size;) {
        char32_t c = units[i].unicode();
        // ASCII, most of most texts, without a table lookup.
        if (c < 0x80) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                reader.letter(i, 1, c);
            else if (c == '\'')
                reader.apostrophe();
            else
                reader.flush();
            ++i;
            continue;
        }
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < size && units[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(units[i], units[i + 1]);
            length = 2;
        }
        const QChar::Category category = QChar::category(c);
        if (isLetterOrNumber(category))
            reader.letter(i, length, c);
        else if (isMark(category))
            reader.mark(i, length, c);
        else if (isApostrophe(c))
            reader.apostrophe();
        else
            reader.flush();
        i += length;
    }
    reader.flush();
}

} // namespace TextWords
