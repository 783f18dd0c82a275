#include "datereader.h"

#include "spokennumber.h"

namespace DateReader {

namespace {

using NumberTokens::Token;
using SpokenNumber::wordAt;

struct Part {
    int value = 0;
    qsizetype end = 0;
};

// A day of the month at token i: "ninth", "nine", "9", "9th".
std::optional<Part> dayAt(const QList<Token> &tokens, qsizetype i)
{
    if (i >= tokens.size())
        return std::nullopt;
    if (tokens.at(i).kind == Token::Kind::Number) {
        const NumberTokens::Written &w = tokens.at(i).number();
        if (w.value.negative || !w.value.fraction.isEmpty() || w.hour >= 0 || w.denominator != 0 || w.decade
            || !w.versionParts.isEmpty() || w.value.whole.size() > 2)
            return std::nullopt;
        const int day = w.value.whole.toInt();
        if (day < 1 || day > 31)
            return std::nullopt;
        return Part{day, i + 1};
    }
    const auto r = SpokenNumber::read(tokens, i);
    if (!r || !r->valid || r->decade || r->value < 1 || r->value > 31 || wordAt(tokens, i) == QLatin1String("a"))
        return std::nullopt;
    return Part{int(r->value), r->end};
}

// A year at token i: "2027", "twenty twenty seven", "two thousand and five",
// "nineteen oh five".
std::optional<Part> yearAt(const QList<Token> &tokens, qsizetype i)
{
    if (i >= tokens.size())
        return std::nullopt;
    if (tokens.at(i).kind == Token::Kind::Number) {
        const NumberTokens::Written &w = tokens.at(i).number();
        if (!w.plain || w.value.whole.size() != 4)
            return std::nullopt;
        const int year = w.value.whole.toInt();
        if (year < 1000 || year > 2999)
            return std::nullopt;
        return Part{year, i + 1};
    }
    const auto r = SpokenNumber::read(tokens, i);
    if (!r || !r->valid || r->ordinal || r->decade)
        return std::nullopt;
    if (r->value >= 1000 && r->value <= 2999)
        return Part{int(r->value), r->end};
    if (r->value < 10 || r->value > 29)
        return std::nullopt;
    const auto below = SpokenNumber::read(tokens, r->end);
    if (!below || !below->valid || below->decade || below->value >= 100)
        return std::nullopt;
    if (wordAt(tokens, r->end) == QLatin1String("oh")) {
        const auto digit = SpokenNumber::read(tokens, below->end);
        if (!digit || !digit->digitWord || digit->value == 0)
            return std::nullopt;
        return Part{int(r->value) * 100 + int(digit->value), digit->end};
    }
    if (below->value < 10)
        return std::nullopt;
    return Part{int(r->value) * 100 + int(below->value), below->end};
}

int monthAt(const QList<Token> &tokens, qsizetype i)
{
    return i >= 0 && i < tokens.size() && tokens.at(i).kind == Token::Kind::Word ? tokens.at(i).forms->month : 0;
}

bool valid(int month, int day)
{
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1];
}

} // namespace

QString dayMonthKey(int month, int day)
{
    return QStringLiteral("dm:") + QString::number(month) + u'-' + QString::number(day);
}

QString fullKey(int year, int month, int day)
{
    return QStringLiteral("date:") + QString::number(year) + u'-' + QString::number(month) + u'-' + QString::number(day);
}

QString Date::key() const
{
    return dayMonthKey(month, day);
}

QString Date::yearKey() const
{
    return fullKey(year, month, day);
}

std::optional<Date> read(const QList<Token> &tokens, qsizetype i)
{
    // A date starts with "the", a month, or a day: most tokens start none.
    const Token &token = tokens.at(i);
    if (token.kind == Token::Kind::Symbol
        || (token.kind == Token::Kind::Word && token.forms->month == 0 && token.forms->number.kind == NumberForms::Kind::None
            && token.text != QLatin1String("the")))
        return std::nullopt;
    Date date;
    date.first = i;
    qsizetype j = i;
    if (wordAt(tokens, j) == QLatin1String("the"))
        ++j;
    if (const int month = monthAt(tokens, j); month != 0) {
        // "may ninth", "may the ninth", "May 9"
        if (j != i)
            return std::nullopt;
        qsizetype k = j + 1;
        if (wordAt(tokens, k) == QLatin1String("the"))
            ++k;
        const auto day = dayAt(tokens, k);
        if (!day)
            return std::nullopt;
        date.month = month;
        date.monthToken = j;
        date.day = day->value;
        date.dayMonthEnd = day->end;
    } else {
        // "the ninth of may", "9 May"
        const auto day = dayAt(tokens, j);
        if (!day)
            return std::nullopt;
        qsizetype k = day->end;
        if (wordAt(tokens, k) == QLatin1String("of"))
            ++k;
        const int after = monthAt(tokens, k);
        if (after == 0)
            return std::nullopt;
        date.month = after;
        date.monthToken = k;
        date.day = day->value;
        date.dayMonthEnd = k + 1;
    }
    if (!valid(date.month, date.day))
        return std::nullopt;
    date.end = date.dayMonthEnd;
    if (const auto year = yearAt(tokens, date.dayMonthEnd)) {
        date.year = year->value;
        date.end = year->end;
    }
    return date;
}

} // namespace DateReader
