#pragma once
/// Exact values of numbers as the guards compare them, and the keys that name a
/// value with its form ("n:0.05", "t:18:30"). Values are kept as digit strings, so
/// a number of any length is compared exactly and never wraps around.

#include <QString>

#include <optional>

namespace NumberValue {

/// Whole numbers the spoken reader builds; 10^36 and above are out of range.
using Whole = unsigned __int128;
inline constexpr Whole wholeLimit = Whole(1000000000000000000ULL) * Whole(1000000000000000000ULL);

QString wholeDigits(Whole value);
/// a × b, or nothing when the product reaches the limit.
std::optional<Whole> times(Whole a, Whole b);
std::optional<Whole> plus(Whole a, Whole b);

/// A decimal number: its sign, its integer digits and its decimal digits, as written.
struct Decimal {
    bool negative = false;
    QString whole;    // digits before the point
    QString fraction; // digits after it

    /// The value times 10^shift (shift may be negative).
    Decimal shifted(int shift) const;
    bool isZero() const;
};

/// "n:" and the value in plain decimal: no leading zeros, no trailing decimal zeros,
/// a minus sign only on a value that is not zero. 0.50 and 0.5 share a key.
QString numberKey(const Decimal &value);
QString numberKey(Whole value, bool negative = false);
/// "z:" and a digit string whose leading zeros matter (007, 02139).
QString digitStringKey(const QString &digits);
/// The keys of a written run of digits: its value, and its digit string when it has
/// leading zeros and three digits or more.
QString wholeRunKey(const QString &digits);
/// "f:n/d", the fraction in lowest terms; nothing for a zero denominator or a
/// numerator or denominator out of range.
std::optional<QString> fractionKey(Whole numerator, Whole denominator);
/// The fraction as a terminating decimal (3/4 is 0.75), if it has one.
std::optional<Decimal> fractionDecimal(Whole numerator, Whole denominator);
/// "d:1960", a decade.
QString decadeKey(Whole decade);
/// "v:2.10.3", a dotted version compared part by part as whole numbers.
QString versionKey(const QStringList &parts);

enum class Meridiem { None, Am, Pm };
/// A time of day said or written: hours as given (0 to 24), minutes 0 to 59.
/// With a meridiem the key is "t:" and the hour of the day (0 to 23); without, "c:"
/// and the hour as given, since "six thirty" does not say which six.
QString timeKey(int hour, int minute, Meridiem meridiem);
/// The keys, any of which a written time of the answer may match.
QStringList timeMatches(int hour, int minute, Meridiem meridiem);

QString withoutLeadingZeros(const QString &digits);
bool zerosOnly(const QString &digits);
}
