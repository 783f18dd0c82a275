#include "vocabulary/enginevocabulary.h"

#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QVarLengthArray>

namespace EngineVocabulary {

namespace {

// A character the engine's word boundary treats as part of a word.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A spelling or heard form as the engine's word boundaries cut it: its words,
// case-folded and hashed, and where each lies in the text. Runs of words are
// compared by a hash of their words, so the checks below cost a few lookups per
// entry whatever the length of the list.
struct Shape {
    QString text;
    QVarLengthArray<quint64, 8> words;
    QVarLengthArray<QPair<qsizetype, qsizetype>, 8> at; // start, end of each word

    // A hash of the word with its case folded, made without building the folded text.
    static quint64 foldedHash(QStringView word)
    {
        quint64 hash = 0x84222325cbf29ce4ull;
        for (qsizetype i = 0; i < word.size(); ++i) {
            char32_t c = word[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < word.size() && word[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(word[i].unicode(), word[i + 1].unicode());
                ++i;
            }
            hash = (hash ^ QChar::toCaseFolded(c)) * 0x100000001b3ull;
        }
        return hash;
    }

    explicit Shape(const QString &from) : text(from)
    {
        for (qsizetype i = 0; i < text.size();) {
            if (!isWordCharacter(text[i])) {
                ++i;
                continue;
            }
            const qsizetype start = i;
            while (i < text.size() && isWordCharacter(text[i]))
                ++i;
            words.append(foldedHash(QStringView(text).mid(start, i - start)));
            at.append({start, i});
        }
    }

    qsizetype size() const { return words.size(); }
    // The key of words first..last, both included.
    quint64 run(qsizetype first, qsizetype last) const
    {
        quint64 key = 0xcbf29ce484222325ull;
        for (qsizetype i = first; i <= last; ++i)
            key = (key ^ words[i]) * 0x100000001b3ull + quint64(last - first);
        return key;
    }
    quint64 whole() const { return run(0, size() - 1); }
    QString textOf(qsizetype first, qsizetype last) const
    {
        return text.mid(at[first].first, at[last].second - at[first].first);
    }
};

struct Owner {
    QString form;     // as written in the list (for a spelling's run: its text there)
    QString spelling; // what the engine writes for it
    int line = 0;
};

// The words a text begins and ends with, one to all of them (or, for `proper`,
// all but the whole): where two corrections can meet in one stretch of speech,
// the end of one and the start of the other.
struct Edges {
    QHash<quint64, Owner> heads;
    QHash<quint64, Owner> tails;

    void add(const Shape &shape, const Owner &owner, bool proper)
    {
        const qsizetype most = proper ? shape.size() - 1 : shape.size();
        for (qsizetype count = 1; count <= most; ++count) {
            heads.insert(shape.run(0, count - 1), owner);
            tails.insert(shape.run(shape.size() - count, shape.size() - 1), owner);
        }
    }

    // The first edge of `shape` (with `proper` as in add) held here at the opposite
    // end: a tail of the shape among the heads, or a head among the tails.
    const Owner *meeting(const Shape &shape, bool proper) const
    {
        const qsizetype most = proper ? shape.size() - 1 : shape.size();
        for (qsizetype count = 1; count <= most; ++count) {
            if (const auto found = heads.constFind(shape.run(shape.size() - count, shape.size() - 1));
                found != heads.constEnd())
                return &*found;
            if (const auto found = tails.constFind(shape.run(0, count - 1)); found != tails.constEnd())
                return &*found;
        }
        return nullptr;
    }

    // Whether `shape` (with `proper` as in add) meets the proper edges of `form`.
    static bool meet(const Shape &shape, const Shape &form, bool proper)
    {
        const qsizetype most = proper ? shape.size() - 1 : shape.size();
        for (qsizetype count = 1; count <= most && count < form.size(); ++count) {
            if (shape.run(shape.size() - count, shape.size() - 1) == form.run(0, count - 1)
                || shape.run(0, count - 1) == form.run(form.size() - count, form.size() - 1))
                return true;
        }
        return false;
    }
};

// The entries joined by spelling: lines that share one add up their heard forms,
// each kept once apart from case (looked up by its folded case, so many lines with
// one spelling cost time in proportion to their forms).
QList<VocabularyEntry> joinedBySpelling(const QList<VocabularyEntry> &entries)
{
    QList<VocabularyEntry> joined;
    QList<QSet<QString>> known;
    QHash<QString, qsizetype> at;
    for (const VocabularyEntry &entry : entries) {
        const auto found = at.constFind(entry.spelling);
        if (found == at.constEnd()) {
            at.insert(entry.spelling, joined.size());
            joined.append(entry);
            QSet<QString> forms;
            for (const QString &form : entry.heardForms)
                forms.insert(form.toCaseFolded());
            known.append(std::move(forms));
            continue;
        }
        VocabularyEntry &first = joined[*found];
        QSet<QString> &forms = known[*found];
        for (const QString &form : entry.heardForms) {
            const QString folded = form.toCaseFolded();
            if (!forms.contains(folded)) {
                forms.insert(folded);
                first.heardForms.append(form);
            }
        }
    }
    return joined;
}

QString where(int line, int otherLine)
{
    return otherLine == line ? QStringLiteral("on the same line") : QStringLiteral("on line %1").arg(otherLine);
}

// Decides the entries one by one, in list order, against those already accepted.
class Checker {
public:
    explicit Checker(qsizetype entries)
    {
        m_forms.reserve(entries);
        m_formRuns.reserve(2 * entries);
        m_spellingRuns.reserve(2 * entries);
    }

    // The sentence that refuses the entry, or an empty text.
    QString refusal(const VocabularyEntry &entry) const
    {
        if (entry.heardForms.isEmpty())
            return QString(); // a plain word changes nothing the engine writes
        const int line = entry.line;
        QList<Shape> forms;
        for (const QString &form : entry.heardForms) {
            if (!isWordCharacter(form.front()) || !isWordCharacter(form.back()))
                return QStringLiteral("Line %1: the heard form %2 must begin and end with a letter or digit, or the "
                                      "speech engine can never match it; change it.")
                    .arg(line)
                    .arg(quoted(form));
            forms.append(Shape(form));
            const quint64 whole = forms.last().whole();
            const auto earlier = m_forms.constFind(whole);
            if (earlier != m_forms.constEnd() && earlier->spelling != entry.spelling)
                return QStringLiteral("Line %1: %2 is corrected to %3 on line %4 and to %5 here; keep one spelling "
                                      "for it.")
                    .arg(line)
                    .arg(quoted(form), quoted(earlier->spelling))
                    .arg(earlier->line)
                    .arg(quoted(entry.spelling));
        }
        // The entry's own heard forms by key, and their proper heads and tails (with
        // the form each belongs to), so that every check below is a few lookups per
        // form however many forms the entry has.
        QHash<quint64, qsizetype> ownForms;
        QMultiHash<quint64, qsizetype> ownHeads;
        QMultiHash<quint64, qsizetype> ownTails;
        for (qsizetype i = 0; i < forms.size(); ++i) {
            const Shape &form = forms.at(i);
            ownForms.insert(form.whole(), i);
            for (qsizetype count = 1; count < form.size(); ++count) {
                ownHeads.insert(form.run(0, count - 1), i);
                ownTails.insert(form.run(form.size() - count, form.size() - 1), i);
            }
        }
        const auto ownForm = [&forms, &ownForms](quint64 key) -> const Shape * {
            const auto found = ownForms.constFind(key);
            return found == ownForms.constEnd() ? nullptr : &forms.at(*found);
        };
        // Another of the entry's forms than `self` under `key` among heads or tails.
        const auto sibling = [&forms](const QMultiHash<quint64, qsizetype> &edges, quint64 key,
                                      qsizetype self) -> const Shape * {
            for (auto it = edges.constFind(key); it != edges.constEnd() && it.key() == key; ++it) {
                if (*it != self)
                    return &forms.at(*it);
            }
            return nullptr;
        };

        // One heard form inside another: which correction wins would depend on the
        // order the engine happens to run them in.
        for (const Shape &form : std::as_const(forms)) {
            for (qsizetype first = 0; first < form.size(); ++first) {
                for (qsizetype last = first; last < form.size(); ++last) {
                    if (first == 0 && last == form.size() - 1)
                        continue;
                    const quint64 run = form.run(first, last);
                    if (const Shape *inside = ownForm(run))
                        return overlap(line, form.text, inside->text, where(line, line));
                    if (const auto inside = m_forms.constFind(run); inside != m_forms.constEnd())
                        return overlap(line, form.text, inside->form, where(line, inside->line));
                }
            }
            if (const auto around = m_formRuns.constFind(form.whole());
                around != m_formRuns.constEnd() && Shape(around->form).whole() != form.whole())
                return overlap(line, around->form, form.text, where(line, around->line));
        }

        // A spelling that holds a heard form the engine would write differently is
        // corrected again on the engine's second pass.
        const Shape spelling(entry.spelling);
        for (qsizetype first = 0; first < spelling.size(); ++first) {
            for (qsizetype last = first; last < spelling.size(); ++last) {
                const quint64 run = spelling.run(first, last);
                const QString there = spelling.textOf(first, last);
                if (const Shape *form = ownForm(run); form && there != entry.spelling)
                    return QStringLiteral("Line %1: the spelling %2 contains its own heard form %3, so the engine "
                                          "would correct it again; remove that heard form.")
                        .arg(line)
                        .arg(quoted(entry.spelling), quoted(form->text));
                const auto form = m_forms.constFind(run);
                if (form != m_forms.constEnd() && there != form->spelling)
                    return QStringLiteral("Line %1: the spelling %2 contains %3, which line %4 corrects to %5, so the "
                                          "engine would correct it again; remove that heard form.")
                        .arg(line)
                        .arg(quoted(entry.spelling), quoted(form->form))
                        .arg(form->line)
                        .arg(quoted(form->spelling));
            }
        }
        for (const Shape &form : std::as_const(forms)) {
            const auto holder = m_spellingRuns.constFind(form.whole());
            if (holder != m_spellingRuns.constEnd() && holder->form != entry.spelling)
                return QStringLiteral("Line %1: the heard form %2 is part of the spelling %3 on line %4, which the "
                                      "engine would then change to %5; remove that heard form.")
                    .arg(line)
                    .arg(quoted(form.text), quoted(holder->spelling))
                    .arg(holder->line)
                    .arg(quoted(entry.spelling));
        }

        // Two corrections that can meet in one stretch of speech: the end of one heard
        // form is the start of another, or a spelling the engine writes runs on into
        // a heard form with the words around it.
        for (qsizetype i = 0; i < forms.size(); ++i) {
            const Shape &form = forms.at(i);
            for (const Edges *against : {&m_formEdges, &m_spellingEdges}) {
                if (const Owner *other = against->meeting(form, true))
                    return meets(line, form.text, other->form, where(line, other->line));
            }
            // The end of this form is the start of another of the line's, or its
            // start the other's end.
            for (qsizetype count = 1; count < form.size(); ++count) {
                const Shape *other = sibling(ownHeads, form.run(form.size() - count, form.size() - 1), i);
                if (!other)
                    other = sibling(ownTails, form.run(0, count - 1), i);
                if (other)
                    return meets(line, form.text, other->text, where(line, line));
            }
            if (Edges::meet(spelling, form, false))
                return meets(line, entry.spelling, form.text, where(line, line));
        }
        if (const Owner *other = m_formEdges.meeting(spelling, false))
            return meets(line, entry.spelling, other->form, where(line, other->line));
        return QString();
    }

    void accept(const VocabularyEntry &entry)
    {
        if (entry.heardForms.isEmpty())
            return;
        for (const QString &text : entry.heardForms) {
            const Shape form(text);
            const Owner owner{text, entry.spelling, entry.line};
            m_forms.insert(form.whole(), owner);
            for (qsizetype first = 0; first < form.size(); ++first) {
                for (qsizetype last = first; last < form.size(); ++last)
                    m_formRuns.insert(form.run(first, last), owner);
            }
            m_formEdges.add(form, owner, true);
        }
        const Shape spelling(entry.spelling);
        m_spellingEdges.add(spelling, {entry.spelling, entry.spelling, entry.line}, false);
        for (qsizetype first = 0; first < spelling.size(); ++first) {
            for (qsizetype last = first; last < spelling.size(); ++last)
                m_spellingRuns.insert(spelling.run(first, last),
                                      {spelling.textOf(first, last), entry.spelling, entry.line});
        }
    }

private:
    static QString meets(int line, const QString &text, const QString &other, const QString &place)
    {
        return QStringLiteral("Line %1: %2 and %3 %4 can meet in one stretch of speech, so the result would depend on "
                              "which correction runs first; keep only one of them.")
            .arg(line)
            .arg(quoted(text), quoted(other), place);
    }

    static QString overlap(int line, const QString &outer, const QString &inner, const QString &place)
    {
        return QStringLiteral("Line %1: the heard form %2 contains %3 %4, so the result would depend on which "
                              "correction runs first; keep only one of them.")
            .arg(line)
            .arg(quoted(outer), quoted(inner), place);
    }

    QHash<quint64, Owner> m_forms;        // every accepted heard form
    QHash<quint64, Owner> m_formRuns;     // every run of words inside an accepted heard form
    QHash<quint64, Owner> m_spellingRuns; // every run of words inside a spelling written for a heard form
    Edges m_formEdges;                    // the proper heads and tails of accepted heard forms
    Edges m_spellingEdges;                // the heads and tails of spellings written for heard forms
};

} // namespace

Built build(const QList<VocabularyEntry> &entries)
{
    Built built;
    Checker checker(entries.size());
    for (const VocabularyEntry &entry : joinedBySpelling(entries)) {
        if (const QString refusal = checker.refusal(entry); !refusal.isEmpty()) {
            built.refused.append({entry.line, refusal});
            continue;
        }
        checker.accept(entry);
        built.accepted.append(entry);
    }

    qsizetype bytes = 0;
    bool full = false;
    for (const VocabularyEntry &entry : std::as_const(built.accepted)) {
        const qsizetype more = entry.spelling.toUtf8().size() + (built.hintEntries > 0 ? 2 : 0);
        full = full || bytes + more > maxHintBytes;
        if (!full) {
            built.hint += (built.hintEntries > 0 ? QStringLiteral(", ") : QString()) + entry.spelling;
            bytes += more;
            ++built.hintEntries;
        }
        for (const QString &form : entry.heardForms)
            built.replacements.append({form, entry.spelling});
    }
    return built;
}

QStringList hintSpellings(const Built &built)
{
    QStringList spellings;
    for (qsizetype i = 0; i < built.hintEntries && i < built.accepted.size(); ++i)
        spellings.append(built.accepted[i].spelling);
    return spellings;
}

QString replacementValue(const QString &spelling)
{
    QString value = spelling;
    value.replace(QLatin1Char('$'), QStringLiteral("$$"));
    return value;
}

} // namespace EngineVocabulary
