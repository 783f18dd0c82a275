#include "updates/versioncompare.h"

#include <QList>

namespace {

struct Token {
    bool number = false;
    QString text;  // digits without leading zeros, or a lower-case letter run
};

// Splits a version into number and letter runs; every other character separates.
// A leading "v" (as in "v1.2") is not part of the version.
QList<Token> tokens(QString version)
{
    version = version.trimmed();
    if (version.size() > 1 && (version[0] == QLatin1Char('v') || version[0] == QLatin1Char('V'))
        && version[1].isDigit())
        version.remove(0, 1);

    QList<Token> out;
    int i = 0;
    while (i < version.size()) {
        const QChar c = version[i];
        if (c.isDigit()) {
            int end = i;
            while (end < version.size() && version[end].isDigit())
                ++end;
            QString digits = version.mid(i, end - i);
            while (digits.size() > 1 && digits[0] == QLatin1Char('0'))
                digits.remove(0, 1);
            out.append({true, digits});
            i = end;
        } else if (c.isLetter()) {
            int end = i;
            while (end < version.size() && version[end].isLetter())
                ++end;
            out.append({false, version.mid(i, end - i).toLower()});
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

// Numbers of any length, compared without converting (no overflow).
int compareNumbers(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

bool isZero(const Token &token) { return token.number && token.text == QLatin1String("0"); }

// What the rest of the longer version means after the common part: trailing zeros
// mean nothing, a letter run first means a pre-release (older), a number newer.
int restOfLonger(const QList<Token> &rest, qsizetype from)
{
    for (qsizetype i = from; i < rest.size(); ++i) {
        if (isZero(rest[i]))
            continue;
        return rest[i].number ? 1 : -1;
    }
    return 0;
}

} // namespace

int VersionCompare::compare(const QString &a, const QString &b)
{
    const QList<Token> left = tokens(a);
    const QList<Token> right = tokens(b);
    const qsizetype common = qMin(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const Token &l = left[i];
        const Token &r = right[i];
        if (l.number && r.number) {
            if (const int order = compareNumbers(l.text, r.text))
                return order;
        } else if (l.number != r.number) {
            // 1.2.1 is newer than 1.2b1: a number outranks a pre-release tag.
            return l.number ? 1 : -1;
        } else if (const int order = l.text.compare(r.text)) {
            return order < 0 ? -1 : 1;
        }
    }
    if (left.size() > common)
        return restOfLonger(left, common);
    if (right.size() > common)
        return -restOfLonger(right, common);
    return 0;
}
