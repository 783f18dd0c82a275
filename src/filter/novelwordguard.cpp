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

namespace NovelWordGuard {

NovelWords novelWords(const QString &in, const QString &from, const QList<std::pair<qsizetype, qsizetype>> &exempt)
{
    // The haystack: every word of the transcript, folded, run together without
    // separators, so that an answer word is found across the transcript's word
    // boundaries. UTF-8 never lets a whole character's bytes match in the middle of
    // another character, so a byte search finds whole characters only.
    QByteArray haystack;
    haystack.reserve(from.size());
    TextWords::forEach(from, [&haystack](const TextWords::Word &word) { haystack.append(word.key); });

    // Each distinct word is looked up once and counted as often as it is used.
    NovelWords count;
    QHash<QByteArray, qsizetype> index;
    QList<QByteArray> candidates;
    QList<qint64> uses;
    auto range = exempt.cbegin();
    TextWords::forEach(in, [&](const TextWords::Word &word) {
        ++count.total;
        while (range != exempt.cend() && range->second <= word.start)
            ++range;
        const bool exempted = range != exempt.cend() && range->first <= word.start;
        if (exempted || onlyAsciiDigits(word.key))
            return;
        auto found = index.constFind(QByteArray::fromRawData(word.key.data(), word.key.size()));
        if (found == index.cend()) {
            candidates.append(word.key.toByteArray());
            found = index.insert(candidates.last(), candidates.size() - 1);
            uses.append(0);
        }
        ++uses[found.value()];
    });

    const QList<bool> found = WordFinder::occurring(candidates, haystack);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (!found.at(i))
            count.novel += uses.at(i);
    }
    return count;
}

bool refuses(const NovelWords &count)
{
    return count.novel >= 4 && 4 * count.novel > count.total;
}

} // namespace NovelWordGuard
