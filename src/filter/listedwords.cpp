#include "listedwords.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int maxSpanWords = 4;

bool isApostrophe(QChar c)
{
    return c == u'\'' || c == u'\u2019' || c == u'\u2018';
}

// Characters a spelling may hold and still be matched by its spoken words alone.
bool isSpokenSeparator(QChar c)
{
    return c.isSpace() || isApostrophe(c) || c == u'-' || c == u'\u2010' || c == u'\u2011';
}

bool atBoundary(QStringView text, qsizetype i)
{
    return i < 0 || i >= text.size() || SpokenWords::folded(text.at(i)).isNull();
}

void addTo(QHash<QString, QList<int>> &index, const QString &key, int entry)
{
    QList<int> &entries = index[key];
    if (!entries.contains(entry))
        entries.append(entry);
}

} // namespace

ListedWords::ListedWords(const QList<VocabularyEntry> &entries)
{
    for (const VocabularyEntry &entry : entries) {
        const QList<SpokenWords::Word> words = SpokenWords::words(entry.spelling);
        if (words.isEmpty())
            continue;
        Listed listed;
        listed.spelling = entry.spelling;
        listed.joined = SpokenWords::joined(entry.spelling);
        listed.words = int(words.size());
        listed.firstWordOffset = words.first().start;
        listed.symbolic = std::any_of(entry.spelling.cbegin(), entry.spelling.cend(), [](QChar c) {
            return SpokenWords::folded(c).isNull() && !isSpokenSeparator(c);
        });
        const int index = int(m_listed.size());
        addTo(m_byFirstWord, words.first().folded, index);
        if (!listed.symbolic) {
            addTo(m_byJoined, listed.joined, index);
            addTo(m_byPossessive, listed.joined + u's', index);
            m_longestJoined = std::max(m_longestJoined, listed.joined.size() + 1);
            listed.key = SoundAlike::key(listed.joined);
            if (listed.key.usable) {
                m_anySounds = true;
                if (listed.key.isShort())
                    m_bySpelled[listed.key.spelled].append(index);
                else
                    m_byConsonants[listed.key.consonants].append(index);
            }
        }
        for (const QString &heard : entry.heardForms) {
            const QString joined = SpokenWords::joined(heard);
            if (joined.isEmpty())
                continue;
            addTo(m_byJoined, joined, index);
            m_longestJoined = std::max(m_longestJoined, joined.size());
        }
        m_listed.append(std::move(listed));
    }
}

qsizetype ListedWords::matchEnd(QStringView text, qsizetype start, const QString &spelling) const
{
    qsizetype i = start;
    for (qsizetype k = 0; k < spelling.size(); ++k) {
        if (i >= text.size())
            return -1;
        const QChar want = spelling.at(k);
        if (want.isSpace()) {
            if (!text.at(i).isSpace())
                return -1;
            while (i < text.size() && text.at(i).isSpace())
                ++i;
            while (k + 1 < spelling.size() && spelling.at(k + 1).isSpace())
                ++k;
            continue;
        }
        const QChar have = text.at(i);
        const QChar foldedWant = SpokenWords::folded(want);
        if (!foldedWant.isNull()) {
            if (SpokenWords::folded(have) != foldedWant)
                return -1;
        } else if (have != want && !(isApostrophe(have) && isApostrophe(want))) {
            return -1;
        }
        ++i;
    }
    return i;
}

QList<ListedWords::Occurrence> ListedWords::occurrences(QStringView text) const
{
    if (isEmpty())
        return {};
    return occurrences(text, SpokenWords::words(text));
}

QList<ListedWords::Occurrence> ListedWords::occurrences(QStringView text, const QList<SpokenWords::Word> &words) const
{
    QList<Occurrence> result;
    qsizetype after = 0; // the end of the last occurrence: nothing before it starts another
    for (const SpokenWords::Word &word : words) {
        if (word.start < after)
            continue;
        const auto found = m_byFirstWord.constFind(word.folded);
        if (found == m_byFirstWord.cend())
            continue;
        Occurrence best{-1, 0, -1};
        for (int entry : found.value()) {
            const Listed &listed = m_listed.at(entry);
            const qsizetype start = word.start - listed.firstWordOffset;
            if (start < after || !atBoundary(text, start - 1))
                continue;
            const qsizetype end = matchEnd(text, start, listed.spelling);
            if (end < 0 || !atBoundary(text, end))
                continue;
            if (end > best.end)
                best = {entry, start, end, false};
        }
        if (best.entry >= 0) {
            const qsizetype e = best.end;
            best.possessive = e + 1 < text.size() && isApostrophe(text.at(e)) && SpokenWords::folded(text.at(e + 1)) == u's'
                && atBoundary(text, e + 2);
            result.append(best);
            after = best.end;
        }
    }
    return result;
}

QList<ListedWords::Source> ListedWords::sources(QStringView transcript, const QList<SpokenWords::Word> &words) const
{
    QList<Source> result;
    const int count = int(words.size());
    // The words an occurrence covers: from the first that ends after its start to
    // the last that starts before its end.
    const auto firstEndingAfter = [&words](qsizetype position) {
        return int(std::lower_bound(words.cbegin(), words.cend(), position,
                                    [](const SpokenWords::Word &w, qsizetype p) { return w.end <= p; })
                   - words.cbegin());
    };
    const auto firstStartingAt = [&words](qsizetype position) {
        return int(std::lower_bound(words.cbegin(), words.cend(), position,
                                    [](const SpokenWords::Word &w, qsizetype p) { return w.start < p; })
                   - words.cbegin());
    };

    // The word as written, symbols and all.
    for (const Occurrence &occurrence : occurrences(transcript, words)) {
        const int first = firstEndingAfter(occurrence.start);
        const int end = firstStartingAt(occurrence.end);
        if (end > first)
            result.append({occurrence.entry, first, end - first, Kind::Written});
    }

    QString joined;
    for (int first = 0; first < count; ++first) {
        joined.clear();
        for (int n = 1; n <= maxSpanWords && first + n <= count; ++n) {
            joined += words.at(first + n - 1).folded;
            if (const auto exact = m_byJoined.constFind(joined); exact != m_byJoined.cend()) {
                for (int entry : exact.value())
                    result.append({entry, first, n, Kind::Written});
            }
            if (const auto plural = m_byPossessive.constFind(joined); plural != m_byPossessive.cend()) {
                for (int entry : plural.value())
                    result.append({entry, first, n, Kind::Possessive});
            }
            if (!m_anySounds || joined.size() > 3 * m_longestJoined)
                continue;
            const SoundAlike::Key key = SoundAlike::key(joined);
            if (!key.usable)
                continue;
            const auto tryEntries = [&](const QList<int> &entries) {
                for (int entry : entries) {
                    const Listed &listed = m_listed.at(entry);
                    if (SoundAlike::soundsAlike(listed.joined, listed.key, listed.words, joined, key, n))
                        result.append({entry, first, n, Kind::SoundAlike});
                }
            };
            if (const auto it = m_byConsonants.constFind(key.consonants); it != m_byConsonants.cend())
                tryEntries(it.value());
            if (const auto it = m_bySpelled.constFind(key.spelled); it != m_bySpelled.cend())
                tryEntries(it.value());
        }
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const Source &a, const Source &b) { return a.firstWord < b.firstWord; });
    return result;
}

QList<ListedWords::Concerned> ListedWords::concerning(QStringView transcript) const
{
    if (isEmpty())
        return {};
    const QList<SpokenWords::Word> words = SpokenWords::words(transcript);
    QList<Concerned> result;
    QHash<int, qsizetype> position;
    for (const Source &source : sources(transcript, words)) {
        // "jens" alone does not say whether Jen was meant: it only backs an answer's "Jen's".
        if (source.kind == Kind::Possessive)
            continue;
        auto found = position.constFind(source.entry);
        if (found == position.cend()) {
            found = position.insert(source.entry, result.size());
            result.append({m_listed.at(source.entry).spelling, {}});
        }
        const SpokenWords::Word &first = words.at(source.firstWord);
        const SpokenWords::Word &last = words.at(source.firstWord + source.wordCount - 1);
        const QStringView said = transcript.sliced(first.start, last.end - first.start);
        Concerned &concerned = result[found.value()];
        if (said.compare(concerned.spelling, Qt::CaseInsensitive) != 0 && !concerned.heardAs.contains(said))
            concerned.heardAs.append(said.toString());
    }
    return result;
}

ListedWords::Check ListedWords::check(QStringView answer, QStringView transcript) const
{
    Check result;
    if (isEmpty())
        return result;
    const QList<Occurrence> written = occurrences(answer, SpokenWords::words(answer));
    if (written.isEmpty())
        return result;

    QHash<int, QList<Source>> byEntry;
    const QList<SpokenWords::Word> words = SpokenWords::words(transcript);
    for (const Source &source : sources(transcript, words))
        byEntry[source.entry].append(source);

    std::vector<bool> used(size_t(words.size()), false);
    std::vector<bool> licensed(size_t(written.size()), false);
    for (const bool soundAlike : {false, true}) {
        for (qsizetype i = 0; i < written.size(); ++i) {
            if (licensed[size_t(i)])
                continue;
            for (const Source &source : byEntry.value(written.at(i).entry)) {
                if ((source.kind == Kind::SoundAlike) != soundAlike)
                    continue;
                if (source.kind == Kind::Possessive && !written.at(i).possessive)
                    continue;
                const auto first = used.begin() + source.firstWord;
                if (std::any_of(first, first + source.wordCount, [](bool u) { return u; }))
                    continue;
                std::fill(first, first + source.wordCount, true);
                licensed[size_t(i)] = true;
                break;
            }
        }
    }
    for (qsizetype i = 0; i < written.size(); ++i)
        (licensed[size_t(i)] ? result.licensed : result.unlicensed).append(written.at(i));
    return result;
}

QString ListedWords::withListedSpellings(const QString &answer, const QList<Occurrence> &licensed) const
{
    QString result = answer;
    for (auto it = licensed.crbegin(); it != licensed.crend(); ++it) {
        const QString &spelling = m_listed.at(it->entry).spelling;
        if (QStringView(result).sliced(it->start, it->end - it->start) != spelling)
            result.replace(it->start, it->end - it->start, spelling);
    }
    return result;
}
