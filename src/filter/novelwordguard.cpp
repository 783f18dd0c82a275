#include "novelwordguard.h"

#include "wordfinder.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <algorithm>

namespace {

// Folding keeps ASCII letters (lower-cased) and digits; every other character,
// each half of a surrogate pair included, separates words.
char folded(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'a' && u <= u'z')
        return char(u);
    if (u >= u'0' && u <= u'9')
        return char(u);
    if (u >= u'A' && u <= u'Z')
        return char(u - u'A' + u'a');
    return 0;
}

bool onlyDigits(const QByteArray &word)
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
    QByteArray haystack(from.size(), Qt::Uninitialized);
    char *end = haystack.data();
    for (QChar c : from) {
        if (const char f = folded(c))
            *end++ = f;
    }
    haystack.truncate(end - haystack.constData());

    // The answer folded in place: word characters, and 0 between words.
    QByteArray answer(in.size(), Qt::Uninitialized);
    std::transform(in.cbegin(), in.cend(), answer.data(), folded);

    // Each distinct word is looked up once and counted as often as it is used.
    NovelWords count;
    QHash<QByteArray, qsizetype> index;
    QList<QByteArray> candidates;
    QList<qint64> uses;
    qsizetype start = 0;
    auto range = exempt.cbegin();
    for (qsizetype i = 0; i <= answer.size(); ++i) {
        if (i < answer.size() && answer.at(i) != 0)
            continue;
        if (i > start) {
            const QByteArray word = QByteArray::fromRawData(answer.constData() + start, i - start);
            ++count.total;
            while (range != exempt.cend() && range->second <= start)
                ++range;
            const bool exempted = range != exempt.cend() && range->first <= start;
            if (!exempted && !onlyDigits(word)) {
                auto found = index.constFind(word);
                if (found == index.cend()) {
                    candidates.append(QByteArray(word.constData(), word.size()));
                    found = index.insert(candidates.last(), candidates.size() - 1);
                    uses.append(0);
                }
                ++uses[found.value()];
            }
        }
        start = i + 1;
    }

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
