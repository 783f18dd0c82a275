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

namespace {

// The dates three parts of digits may be; none for a phone number "555-123-4567".
QStringList threeParts(const QStringList &parts)
{
    QStringList keys;
    if (parts.size() != 3)
        return keys;
    const int a = parts.at(0).toInt();
    const int b = parts.at(1).toInt();
    const int c = parts.at(2).toInt();
    const auto date = [&keys](int year, int month, int day) {
        if (valid(month, day))
            keys.append(fullKey(year, month, day));
    };
    if (parts.at(0).size() == 4 && a >= 1000) {
        date(a, b, c);
    } else if (parts.at(2).size() == 4 && c >= 1000) {
        date(c, a, b);
        if (a != b)
            date(c, b, a);
    }
    return keys;
}

bool plainNumber(const QList<Token> &tokens, qsizetype i)
{
    return i < tokens.size() && tokens.at(i).kind == Token::Kind::Number && tokens.at(i).number().plain;
}

} // namespace

std::optional<Digits> readDigits(const QList<Token> &tokens, qsizetype i)
{
    if (i >= tokens.size() || tokens.at(i).kind != Token::Kind::Number)
        return std::nullopt;
    const NumberTokens::Written &w = tokens.at(i).number();
    Digits digits;
    // "2027-03-14", "03/14/2027"
    if (w.plain && plainNumber(tokens, i + 1) && plainNumber(tokens, i + 2)
        && (tokens.at(i + 1).joiner == u'-' || tokens.at(i + 1).joiner == u'/') && tokens.at(i + 2).joiner == tokens.at(i + 1).joiner) {
        digits.keys = threeParts({w.value.whole, tokens.at(i + 1).number().value.whole, tokens.at(i + 2).number().value.whole});
        digits.end = i + 3;
    } else if (w.plain && i + 1 < tokens.size() && tokens.at(i + 1).kind == Token::Kind::Number && tokens.at(i + 1).joiner == u'/'
               && tokens.at(i + 1).number().denominator != 0 && tokens.at(i + 1).number().text.count(u'/') == 1) {
        // "7/4/2005": the tokenizer reads "4/2005" as a fraction after the 7.
        const NumberTokens::Written &rest = tokens.at(i + 1).number();
        digits.keys = threeParts({w.value.whole, QString::number(quint64(rest.numerator)), QString::number(quint64(rest.denominator))});
        digits.end = i + 2;
    } else if (!w.versionParts.isEmpty()) {
        digits.keys = threeParts(w.versionParts);
        digits.end = i + 1;
    } else if (w.text.count(u'/') == 1 && w.numerator >= 1 && w.numerator <= 31 && w.denominator >= 1 && w.denominator <= 31) {
        // "14/03", "3/14"
        const int a = int(w.numerator);
        const int b = int(w.denominator);
        if (valid(a, b))
            digits.keys.append(dayMonthKey(a, b));
        if (a != b && valid(b, a))
            digits.keys.append(dayMonthKey(b, a));
        digits.end = i + 1;
    }
    if (digits.keys.isEmpty())
        return std::nullopt;
    return digits;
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
        // A pause between the month and the day parts them: "March, ten to six".
        if (k >= tokens.size() || tokens.at(j + 1).pause || tokens.at(k).pause)
            return std::nullopt;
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
        if (after == 0 || tokens.at(day->end).pause || tokens.at(k).pause)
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
