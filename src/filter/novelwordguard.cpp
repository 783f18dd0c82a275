#include "novelwordguard.h"

#include "textwords.h"
#include "wordfinder.h"

#include <QByteArray>
#include <QHash>
#include <QList>

namespace {

bool onlyAsciiDigits(QByteArrayView word)
{
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

namespace {

// Every word of the answer in order, with whether it is novel.
struct Reading {
    QList<qsizetype> starts;
    QList<bool> novel;
};

Reading read(const QString &in, const QString &from, const QList<std::pair<qsizetype, qsizetype>> &exempt)
{
    // The haystack: every word of the transcript, folded, run together without
    // separators, so that an answer word is found across the transcript's word
    // boundaries. UTF-8 never lets a whole character's bytes match in the middle of
    // another character, so a byte search finds whole characters only.
    QByteArray haystack;
    haystack.reserve(from.size());
    TextWords::forEach(from, [&haystack](const TextWords::Word &word) { haystack.append(word.key); });

    // Each distinct word is looked up once, whatever the number of its uses.
    Reading reading;
    QList<qsizetype> candidateOf; // per answer word; -1 when it cannot be novel
    QHash<QByteArray, qsizetype> index;
    QList<QByteArray> candidates;
    auto range = exempt.cbegin();
    TextWords::forEach(in, [&](const TextWords::Word &word) {
        reading.starts.append(word.start);
        while (range != exempt.cend() && range->second <= word.start)
            ++range;
        const bool exempted = range != exempt.cend() && range->first <= word.start;
        if (exempted || onlyAsciiDigits(word.key)) {
            candidateOf.append(-1);
            return;
        }
        auto found = index.constFind(QByteArray::fromRawData(word.key.data(), word.key.size()));
        if (found == index.cend()) {
            candidates.append(word.key.toByteArray());
            found = index.insert(candidates.last(), candidates.size() - 1);
        }
        candidateOf.append(found.value());
    });

    const QList<bool> found = WordFinder::occurring(candidates, haystack);
    reading.novel.reserve(candidateOf.size());
    for (const qsizetype candidate : std::as_const(candidateOf))
        reading.novel.append(candidate >= 0 && !found.at(candidate));
    return reading;
}

} // namespace

namespace NovelWordGuard {

NovelWords novelWords(const QString &in, const QString &from, const QList<std::pair<qsizetype, qsizetype>> &exempt)
{
    const Reading reading = read(in, from, exempt);
    NovelWords count;
    count.total = reading.novel.size();
    count.novel = reading.novel.count(true);
    return count;
}

qsizetype inventedLines(const QString &in, const QString &from, const QList<std::pair<qsizetype, qsizetype>> &exempt)
{
    if (!in.contains(u'\n'))
        return 0;
    const Reading reading = read(in, from, exempt);
    qsizetype invented = 0;
    qsizetype word = 0;
    for (qsizetype lineStart = 0; lineStart <= in.size();) {
        qsizetype lineEnd = in.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = in.size();
        qsizetype words = 0;
        bool allNovel = true;
        for (; word < reading.starts.size() && reading.starts.at(word) < lineEnd; ++word) {
            ++words;
            allNovel = allNovel && reading.novel.at(word);
        }
        if (words > 0 && allNovel)
            ++invented;
        lineStart = lineEnd + 1;
    }
    return invented;
}

bool refuses(const NovelWords &count)
{
    return count.novel >= 4 && 4 * count.novel > count.total;
}

} // namespace NovelWordGuard
