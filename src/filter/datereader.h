#pragma once
/// Reads a date spoken or written in words: a day next to a month, in either
/// order ("the ninth of may", "May 9th", "9 May"), with an optional year after it
/// ("twenty twenty seven", "2027"). Used alike for the transcript and the answer,
/// so a date may take the written order of either.

#include "numbertokens.h"

#include <optional>

namespace DateReader {

struct Date {
    qsizetype first = 0;
    qsizetype dayMonthEnd = 0; // the token after the day and month
    qsizetype end = 0;         // the token after the date, its year included
    qsizetype monthToken = 0;
    int month = 0;
    int day = 0;
    int year = 0; // 0 when none is said

    /// "dm:3-14": a day of a month.
    QString key() const;
    /// "date:2027-3-14": a day of a month of a year.
    QString yearKey() const;
};

QString dayMonthKey(int month, int day);
QString fullKey(int year, int month, int day);

/// The date that starts at token i, if one does.
std::optional<Date> read(const QList<NumberTokens::Token> &tokens, qsizetype i);

/// A date written in digits: "2027-03-14", "3/14/2027", "14.03.2027", or a day
/// and month "14/03". Its keys are every date the digits may be, in either order of
/// day and month.
struct Digits {
    qsizetype end = 0; // the token after it
    QStringList keys;
};
std::optional<Digits> readDigits(const QList<NumberTokens::Token> &tokens, qsizetype i);
}
