#include "tidying.h"

#include "vocabulary/specialtokens.h"

#include <QHash>
#include <QList>
#include <QStringView>

namespace {

// Unicode White_Space by code point. Every such character lies in the Basic
// Multilingual Plane, so a surrogate half is never one.
bool isWhite(char32_t c)
{
    return QChar::isSpace(c);
}

// Splits at runs of white space and drops empty pieces.
QList<QStringView> words(const QString &text)
{
    QList<QStringView> result;
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isWhite(text.at(i).unicode())) {
            if (start >= 0)
                result.append(QStringView(text).sliced(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    if (start >= 0)
        result.append(QStringView(text).sliced(start));
    return result;
}

// The word lower-cased in full (one character may become several), keeping only
// the code points that are letters or numbers.
QString key(QStringView word)
{
    const QString lower = word.toString().toLower();
    QString result;
    result.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        char32_t c = lower.at(i).unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(lower.at(i), lower.at(i + 1));
            length = 2;
        }
        if (QChar::isLetterOrNumber(c))
            result.append(QStringView(lower).sliced(i, length));
        i += length - 1;
    }
    return result;
}

bool endsSentence(QStringView word)
{
    const QChar last = word.back();
    return last == u'.' || last == u'!' || last == u'?';
}

} // namespace

namespace Tidying {

QString tidied(const QString &transcript)
{
    return collapsingRepeats(SpecialTokens::removed(transcript));
}

QString collapsingRepeats(const QString &text)
{
    const QList<QStringView> split = words(text);
    const qsizetype n = split.size();
    if (n < 2)
        return text;

    // Only periods whose copies all end a sentence can fit. Finding none settles
    // it without computing a key, and the keys' empty-key rule then changes nothing.
    QList<qsizetype> periods;
    for (qsizetype p = 1; p <= n / 2; ++p) {
        if (n % p != 0)
            continue;
        bool ends = true;
        for (qsizetype j = p - 1; ends && j < n - 1; j += p)
            ends = endsSentence(split.at(j));
        if (ends)
            periods.append(p);
    }
    if (periods.isEmpty())
        return text;

    // Keys become small numbers, so that trying a period compares integers.
    QHash<QString, int> ids;
    QList<int> keys;
    keys.reserve(n);
    for (QStringView word : split) {
        QString k = key(word);
        if (k.isEmpty())
            return text;
        auto found = ids.constFind(k);
        if (found == ids.cend())
            found = ids.insert(std::move(k), int(ids.size()));
        keys.append(found.value());
    }

    for (qsizetype p : periods) {
        bool repeats = true;
        for (qsizetype i = p; repeats && i < n; ++i)
            repeats = keys.at(i) == keys.at(i % p);
        if (!repeats)
            continue;
        QString copy;
        for (qsizetype i = 0; i < p; ++i) {
            if (i > 0)
                copy.append(u' ');
            copy.append(split.at(i));
        }
        return copy;
    }
    return text;
}

bool isBlank(const QString &text)
{
    for (QChar c : text) {
        if (!isWhite(c.unicode()))
            return false;
    }
    return true;
}

} // namespace Tidying
