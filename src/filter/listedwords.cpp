/*
 * Indexes a vocabulary list once and then answers three questions about texts: where listed words
 * occur, which transcript spans can stand for each entry, and whether each occurrence in an answer
 * has a span of its own. The constructor fills hashes by first spoken word, by folded run-together
 * form (with a possessive and heard forms) and by sound key, each beside a one-bit Sieve that
 * turns away most misses before a hash look-up. read finds a transcript's sources once; concerning
 * and check both reuse them. withListedSpellings then rewrites the occurrences check licensed.
 */
#include "listedwords.h"

#include <algorithm>
#include <vector>

namespace {

// A source spans one to this many consecutive transcript words; sources() stops growing a span at
// this count.
constexpr int maxSpanWords = 4;

// Straight and curly apostrophes count as one character, so "Jen’s" matches a spelling written
// with a straight apostrophe.
bool isApostrophe(QChar c)
{
    return c == u'\'' || c == u'\u2019' || c == u'\u2018';
}

// Characters a spelling may hold and still be matched by its spoken words alone.
bool isSpokenSeparator(QChar c)
{
    return c.isSpace() || isApostrophe(c) || c == u'-' || c == u'\u2010' || c == u'\u2011';
}

// Positions outside the text, and characters that fold to null, count as word boundaries. An
// occurrence glued to word characters on either side is rejected, as with "Kubernetesy".
bool atBoundary(QStringView text, qsizetype i)
{
    return i < 0 || i >= text.size() || SpokenWords::folded(text.at(i)).isNull();
}

// A look-up key that borrows the characters: no copy for a miss or a hit.
QString borrowed(QStringView text)
{
    // The returned string points into the view's characters, so it must not outlive them; it is
    // used only for an immediate look-up.
    return QString::fromRawData(text.data(), text.size());
}

// Lists hold no duplicates, so an entry whose spelling and a heard form run together to the same
// key is listed under it once.
template<typename Value> void addTo(QHash<QString, QList<Value>> &index, const QString &key, Value value)
{
    QList<Value> &values = index[key];
    if (!values.contains(value))
        values.append(value);
}

} // namespace


ListedWords::ListedWords(const QList<VocabularyEntry> &entries)
{
    // Built in every run that has a list, before anything is asked: no work twice.
    m_listed.reserve(entries.size());
    m_byFirstWord.reserve(entries.size());
    // Each entry that is not symbolic adds at least two keys here: its run-together form and that
    // form with an "s".
    m_byJoined.reserve(3 * entries.size());
    m_byConsonants.reserve(entries.size());
    for (const VocabularyEntry &entry : entries) {
        const SpokenWords::Words words = SpokenWords::words(entry.spelling);
        // A spelling with no spoken word could never be found by its first word, so it gets no
        // place in m_listed.
        if (words.isEmpty())
            continue;
        const QString firstWord = words.fold(words.list.first()).toString();
        Listed listed;
        listed.spelling = entry.spelling;
        listed.joined = words.folded;
        listed.words = int(words.size());
        listed.firstWordOffset = words.list.first().start;
        // Symbolic means a character that is neither a word character nor a space, apostrophe or
        // hyphen, such as the "#" of "C#". Such entries get no run-together or sound keys, so only
        // their written spelling can be a source.
        listed.symbolic = std::any_of(entry.spelling.cbegin(), entry.spelling.cend(), [](QChar c) {
            return SpokenWords::folded(c).isNull() && !isSpokenSeparator(c);
        });
        const int index = int(m_listed.size());
        addTo(m_byFirstWord, firstWord, index);
        m_firstWords.add(QStringView(firstWord));
        if (!listed.symbolic) {
            // Stored as Kind::Possessive so a transcript "jens" can back an answer's "Jen's" but
            // nothing else.
            const QString possessive = listed.joined + u's';
            addTo(m_byJoined, listed.joined, std::pair(index, Kind::Written));
            addTo(m_byJoined, possessive, std::pair(index, Kind::Possessive));
            m_joined.add(QStringView(listed.joined));
            m_joined.add(QStringView(possessive));
            // The longest key bounds how long a span sources() still hashes for an exact match.
            m_longestJoined = std::max(m_longestJoined, possessive.size());
            listed.key = SoundAlike::keyOfWords(words);
            if (listed.key.usable) {
                m_anySounds = true;
                m_mostConsonants = std::max(m_mostConsonants, listed.key.consonantSounds);
                m_mostWords = std::max(m_mostWords, listed.words);
                // Short keys are indexed by their spelled form and longer ones by their
                // consonants; the same choice is made for transcript spans in sources().
                const QByteArray &soundKey = listed.key.isShort() ? listed.key.spelled : listed.key.consonants;
                (listed.key.isShort() ? m_bySpelled : m_byConsonants)[soundKey].append(index);
                m_sounds.add(QByteArrayView(soundKey));
                if (!listed.key.isShort()) {
                    // Every beginning of a consonant key goes into m_soundPrefixes, so sources()
                    // can stop extending a span once its key begins no listed key.
                    for (qsizetype length = 1; length <= listed.key.consonants.size(); ++length)
                        m_soundPrefixes.add(QByteArrayView(listed.key.consonants).first(length));
                }
            }
        }
        // Heard forms run together and license their entry as written; a form with no word
        // characters joins to empty and is skipped.
        for (const QString &heard : entry.heardForms) {
            const QString joined = SpokenWords::joined(heard);
            if (joined.isEmpty())
                continue;
            addTo(m_byJoined, joined, std::pair(index, Kind::Written));
            m_joined.add(QStringView(joined));
            m_longestJoined = std::max(m_longestJoined, joined.size());
        }
        m_listed.append(std::move(listed));
    }
}

// Walks the spelling against the text from start and returns the end of the match, or -1. A run of
// spaces in the spelling matches any non-empty run of white space. Word characters compare folded,
// so case and accents are ignored. Other characters must be equal, except that any apostrophe
// matches any apostrophe. Thus "Jen Alvarez" matches "jen   ALVAREZ".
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

QList<ListedWords::Occurrence> ListedWords::occurrences(QStringView text, const SpokenWords::Words &words) const
{
    QList<Occurrence> result;
    qsizetype after = 0; // the end of the last occurrence: nothing before it starts another
    for (const SpokenWords::Word &word : words.list) {
        const QStringView folded = words.fold(word);
        // A word inside the previous occurrence cannot begin another, so occurrences never
        // overlap. The sieve turns away most words before the hash look-up.
        if (word.start < after || !m_firstWords.mayHold(folded))
            continue;
        const auto found = m_byFirstWord.constFind(borrowed(folded));
        if (found == m_byFirstWord.cend())
            continue;
        Occurrence best{-1, 0, -1};
        for (int entry : found.value()) {
            const Listed &listed = m_listed.at(entry);
            // Where the spelling would begin if this word is its first spoken word. It must not
            // reach back into the previous occurrence and must follow a boundary.
            const qsizetype start = word.start - listed.firstWordOffset;
            if (start < after || !atBoundary(text, start - 1))
                continue;
            const qsizetype end = matchEnd(text, start, listed.spelling);
            if (end < 0 || !atBoundary(text, end))
                continue;
            // The longest match wins; on equal length the entry found first is kept, since the
            // comparison is strict.
            if (end > best.end)
                best = {entry, start, end, false};
        }
        if (best.entry >= 0) {
            const qsizetype e = best.end;
            // The "'s" stays outside the occurrence: end is the apostrophe's position, and a
            // boundary must follow the s.
            best.possessive = e + 1 < text.size() && isApostrophe(text.at(e)) && SpokenWords::folded(text.at(e + 1)) == u's'
                && atBoundary(text, e + 2);
            result.append(best);
            after = best.end;
        }
    }
    return result;
}

QList<ListedWords::Source> ListedWords::sources(QStringView transcript, const SpokenWords::Words &words) const
{
    QList<Source> result;
    const int count = int(words.size());
    // The words an occurrence covers: from the first that ends after its start to
    // the last that starts before its end.
    const auto firstEndingAfter = [&words](qsizetype position) {
        // Both searches rely on words being in text order. For words at [0,3) and [4,10) and an
        // occurrence [0,10), the first covered word is 0 and the end is 2, so the source covers
        // two words.
        return int(std::lower_bound(words.list.cbegin(), words.list.cend(), position,
                                    [](const SpokenWords::Word &w, qsizetype p) { return w.end <= p; })
                   - words.list.cbegin());
    };
    const auto firstStartingAt = [&words](qsizetype position) {
        return int(std::lower_bound(words.list.cbegin(), words.list.cend(), position,
                                    [](const SpokenWords::Word &w, qsizetype p) { return w.start < p; })
                   - words.list.cbegin());
    };

    // The word as written, symbols and all.
    for (const Occurrence &occurrence : occurrences(transcript, words)) {
        const int first = firstEndingAfter(occurrence.start);
        const int end = firstStartingAt(occurrence.end);
        // An occurrence that covers no whole word start gives no source.
        if (end > first)
            result.append({occurrence.entry, first, end - first, Kind::Written});
    }

    // Each word's sounds once, in two arrays; a span's key is built from them in place.
    // Each distinct word's sounds once (a transcript repeats its words), in two
    // arrays: distinct word d's strings run from soundAt[d] to soundAt[d + 1], and
    // the same for spelledAt; a word that has none (not letters only) is unusable.
    std::vector<int> distinctOf; // per word of the transcript
    std::vector<int> soundAt;
    std::vector<int> spelledAt;
    std::vector<bool> usable;
    QByteArray sounds;
    QByteArray spelled;
    // Without any usable sound key these arrays stay empty, and sounding starts false so they are
    // never indexed.
    if (m_anySounds) {
        QHash<QStringView, int> seen;
        distinctOf.reserve(size_t(count));
        for (const SpokenWords::Word &word : words.list) {
            const QStringView folded = words.fold(word);
            const auto found = seen.constFind(folded);
            if (found != seen.cend()) {
                distinctOf.push_back(found.value());
                continue;
            }
            // A distinct word's index is the count of distinct words seen before it, since usable
            // gets one element per new word.
            const int distinct = int(usable.size());
            seen.insert(folded, distinct);
            distinctOf.push_back(distinct);
            soundAt.push_back(int(sounds.size()));
            spelledAt.push_back(int(spelled.size()));
            usable.push_back(SoundAlike::appendSounds(folded, sounds, spelled));
        }
        // A closing offset for each array, so soundAt[d + 1] and spelledAt[d + 1] exist for the
        // last distinct word as well.
        soundAt.push_back(int(sounds.size()));
        spelledAt.push_back(int(spelled.size()));
    }
    SoundAlike::SpanKey span;
    for (int first = 0; first < count; ++first) {
        span.clear();
        bool sounding = m_anySounds;
        quint32 joinedHash = Sieve::start();
        for (int n = 1; n <= maxSpanWords && first + n <= count; ++n) {
            const QStringView joined = words.fold(first, n);
            // Longer spans cannot match for either kind, and n only grows, so the loop ends.
            if (joined.size() > 3 * m_longestJoined)
                break;
            const bool exactLength = joined.size() <= m_longestJoined;
            // The hash is extended by the new word instead of recomputed over the whole span. Once
            // a span is longer than every key, it and every longer one skip the exact look-up.
            if (exactLength)
                joinedHash = Sieve::feed(joinedHash, words.fold(words.list.at(first + n - 1)));
            if (exactLength && m_joined.mayHoldHash(joinedHash)) {
                if (const auto exact = m_byJoined.constFind(borrowed(joined)); exact != m_byJoined.cend()) {
                    for (const auto &[entry, kind] : exact.value())
                        result.append({entry, first, n, kind});
                }
            }
            // Sound matching goes at most one word past the wordiest sound-alike candidate.
            if (!sounding || n > m_mostWords + 1)
                continue;
            const size_t w = size_t(distinctOf[size_t(first + n - 1)]);
            span.append(QByteArrayView(sounds).sliced(soundAt[w], soundAt[w + 1] - soundAt[w]),
                        QByteArrayView(spelled).sliced(spelledAt[w], spelledAt[w + 1] - spelledAt[w]), usable[w]);
            const SoundAlike::KeyView key = span.view();
            // A span's consonant key only grows: once it begins no listed one, no
            // longer span from this word can be one.
            if (!key.usable || key.consonantSounds > m_mostConsonants
                || (!key.isShort() && !m_soundPrefixes.mayHold(key.consonants))) {
                sounding = false;
                continue;
            }
            const QByteArrayView soundKey = key.isShort() ? key.spelled : key.consonants;
            if (!m_sounds.mayHold(soundKey))
                continue;
            const auto &index = key.isShort() ? m_bySpelled : m_byConsonants;
            const auto it = index.constFind(QByteArray::fromRawData(soundKey.data(), soundKey.size()));
            if (it == index.cend())
                continue;
            for (int entry : it.value()) {
                const Listed &listed = m_listed.at(entry);
                // Entries sharing a key are only candidates; soundsAlike decides for each.
                if (SoundAlike::soundsAlike(listed.joined, listed.key, listed.words, joined, key, n))
                    result.append({entry, first, n, Kind::SoundAlike});
            }
        }
    }
    // The sort is stable, so for the same first word, sources from written occurrences stay ahead
    // of span sources. These keep their order of growing length.
    std::stable_sort(result.begin(), result.end(),
                     [](const Source &a, const Source &b) { return a.firstWord < b.firstWord; });
    return result;
}

ListedWords::Transcript ListedWords::read(const QString &transcript) const
{
    Transcript result;
    result.m_text = transcript;
    // With an empty list no words or sources are read, so concerning and check find nothing.
    if (isEmpty())
        return result;
    result.m_words = SpokenWords::words(transcript);
    result.m_sources = sources(transcript, result.m_words);
    return result;
}

QList<ListedWords::Concerned> ListedWords::concerning(const Transcript &read) const
{
    const QStringView transcript = read.m_text;
    const QList<SpokenWords::Word> &words = read.m_words.list;
    QList<Concerned> result;
    QHash<int, qsizetype> position;
    for (const Source &source : read.m_sources) {
        // "jens" alone does not say whether Jen was meant: it only backs an answer's "Jen's".
        if (source.kind == Kind::Possessive)
            continue;
        auto found = position.constFind(source.entry);
        if (found == position.cend()) {
            // position maps an entry to its place in result, so each entry appears once, at its
            // first source.
            found = position.insert(source.entry, result.size());
            result.append({m_listed.at(source.entry).spelling, {}});
        }
        const SpokenWords::Word &first = words.at(source.firstWord);
        const SpokenWords::Word &last = words.at(source.firstWord + source.wordCount - 1);
        // The span runs from the first word's start to the last word's end, with whatever lies
        // between them.
        const QStringView said = transcript.sliced(first.start, last.end - first.start);
        Concerned &concerned = result[found.value()];
        // Spans equal to the spelling ignoring case are not listed, and a span already listed with
        // the same characters is not added again.
        if (said.compare(concerned.spelling, Qt::CaseInsensitive) != 0 && !concerned.heardAs.contains(said))
            concerned.heardAs.append(said.toString());
    }
    return result;
}

ListedWords::Check ListedWords::check(QStringView answer, const Transcript &transcript) const
{
    Check result;
    if (isEmpty())
        return result;
    // Check has two passes, first written and possessive sources for every occurrence, then
    // sound-alike ones for those still unlicensed. Each source marks its words used, so a word
    // serves one occurrence. For the answer "Jen met Jen" and a transcript with one "Jen", the
    // second occurrence finds that source taken and stays unlicensed.
    const QList<Occurrence> written = occurrences(answer, SpokenWords::words(answer));
    if (written.isEmpty())
        return result;

    // Each entry's sources by kind; a source found taken stays taken, so each list
    // is walked from the first one not yet found taken.
    struct Sources {
        QList<Source> sources;
        qsizetype next = 0;
    };
    // The key separates sound-alike sources from the rest; possessive sources go with written ones
    // into the first pass.
    QHash<std::pair<int, bool>, Sources> byEntry;
    for (const Source &source : transcript.m_sources)
        byEntry[{source.entry, source.kind == Kind::SoundAlike}].sources.append(source);

    std::vector<bool> used(size_t(transcript.m_words.size()), false);
    std::vector<bool> licensed(size_t(written.size()), false);
    const auto taken = [&used](const Source &source) {
        const auto first = used.begin() + source.firstWord;
        return std::any_of(first, first + source.wordCount, [](bool u) { return u; });
    };
    for (const bool soundAlike : {false, true}) {
        for (qsizetype i = 0; i < written.size(); ++i) {
            if (licensed[size_t(i)])
                continue;
            const auto found = byEntry.find({written.at(i).entry, soundAlike});
            if (found == byEntry.end())
                continue;
            Sources &candidates = found.value();
            // Taken sources at the front of a list are passed over for good. One taken further on
            // is skipped by the check below each time it is reached.
            while (candidates.next < candidates.sources.size() && taken(candidates.sources.at(candidates.next)))
                ++candidates.next;
            for (qsizetype k = candidates.next; k < candidates.sources.size(); ++k) {
                const Source &source = candidates.sources.at(k);
                // A possessive source such as "jens" licenses only an occurrence followed by "'s".
                if (source.kind == Kind::Possessive && !written.at(i).possessive)
                    continue;
                if (taken(source))
                    continue;
                const auto first = used.begin() + source.firstWord;
                std::fill(first, first + source.wordCount, true);
                licensed[size_t(i)] = true;
                break;
            }
        }
    }
    // Both lists keep the answer's order.
    for (qsizetype i = 0; i < written.size(); ++i)
        (licensed[size_t(i)] ? result.licensed : result.unlicensed).append(written.at(i));
    return result;
}

QString ListedWords::withListedSpellings(const QString &answer, const QList<Occurrence> &licensed) const
{
    QString result = answer;
    // Replacing from the last occurrence backwards keeps earlier start and end positions valid
    // when a spelling changes length. This relies on the occurrences being in text order without
    // overlap, as occurrences() gives them.
    for (auto it = licensed.crbegin(); it != licensed.crend(); ++it) {
        const QString &spelling = m_listed.at(it->entry).spelling;
        // A span already spelled as listed is left as it is.
        if (QStringView(result).sliced(it->start, it->end - it->start) != spelling)
            result.replace(it->start, it->end - it->start, spelling);
    }
    return result;
}
