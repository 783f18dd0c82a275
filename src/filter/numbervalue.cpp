/*
 * Builds the text keys by which values are compared, each with a prefix for its kind: "n:" a
 * number, "z:" a digit string kept with its leading zeros, "f:" a reduced fraction, "d:" a decade,
 * "v:" a version, and "c:" or "t:" a time. Each key drops what does not change the value, so
 * numberKey gives "007.50" and "7.5" the same key. timeMatches lists every key of these forms that
 * a time could be written as. The helpers times and plus refuse results at or above wholeLimit,
 * and Decimal::shifted moves a decimal point by a power of ten.
 */
#include "numbervalue.h"

#include <QStringList>

namespace NumberValue {

namespace {

QString twoDigits(int minute)
{
    // Pads minutes below ten: 5 gives "05".
    return minute < 10 ? QStringLiteral("0") + QString::number(minute) : QString::number(minute);
}

Whole gcd(Whole a, Whole b)
{
    // Euclid's loop. gcd(0, d) is d, so a zero numerator reduces to 0/1.
    while (b != 0) {
        const Whole r = a % b;
        a = b;
        b = r;
    }
    return a;
}

QString withoutTrailingZeros(const QString &digits)
{
    qsizetype end = digits.size();
    while (end > 0 && digits.at(end - 1) == u'0')
        --end;
    // Used on decimal digits: "500" gives "5", and "000" gives the empty text.
    return digits.first(end);
}

} // namespace

QString wholeDigits(Whole value)
{
    if (value == 0)
        return QStringLiteral("0");
    char buffer[48];
    int at = sizeof buffer;
    // Writes the lowest digit first, from the end of the buffer backwards.
    while (value != 0) {
        buffer[--at] = char('0' + int(value % 10));
        value /= 10;
    }
    return QString::fromLatin1(buffer + at, qsizetype(sizeof buffer) - at);
}

std::optional<Whole> times(Whole a, Whole b)
{
    if (a == 0 || b == 0)
        return Whole(0);
    // Refuses any a at or above wholeLimit / b, so a returned product always stays below
    // wholeLimit, even if a few products just under it are refused.
    if (a >= wholeLimit / b)
        return std::nullopt;
    return a * b;
}

std::optional<Whole> plus(Whole a, Whole b)
{
    // A sum is returned only when it stays below wholeLimit.
    if (a >= wholeLimit - b)
        return std::nullopt;
    return a + b;
}

Decimal Decimal::shifted(int shift) const
{
    QString digits = whole + fraction;
    // Whole "12", fraction "5", shift -3: point is -1, so one zero is prepended, giving whole ""
    // and fraction "0125", that is 0.0125.
    qsizetype point = whole.size() + shift;
    if (point < 0) {
        digits.prepend(QString(-point, u'0'));
        point = 0;
    } else if (point > digits.size()) {
        digits.append(QString(point - digits.size(), u'0'));
    }
    return Decimal{negative, digits.first(point), digits.sliced(point)};
}

bool Decimal::isZero() const
{
    // Empty digit strings count as zeros, so a Decimal with no digits is zero.
    return zerosOnly(whole) && zerosOnly(fraction);
}

QString numberKey(const Decimal &value)
{
    QString whole = withoutLeadingZeros(value.whole);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    const QString fraction = withoutTrailingZeros(value.fraction);
    QString key = QStringLiteral("n:");
    // Zero never gets a sign, so "-0.0" gives "n:0".
    if (value.negative && !value.isZero())
        key += u'-';
    key += whole;
    if (!fraction.isEmpty())
        key += u'.' + fraction;
    return key;
}

QString numberKey(Whole value, bool negative)
{
    return numberKey(Decimal{negative, wholeDigits(value), {}});
}

QString digitStringKey(const QString &digits)
{
    return QStringLiteral("z:") + digits;
}

QString wholeRunKey(const QString &digits)
{
    // The same rule as leadingZeros in the tokens: "007" gives "z:007", "05" gives "n:5" and "000"
    // gives "n:0".
    if (digits.size() >= 3 && digits.startsWith(u'0') && !zerosOnly(digits))
        return digitStringKey(digits);
    return numberKey(Decimal{false, digits, {}});
}

std::optional<QString> fractionKey(Whole numerator, Whole denominator)
{
    if (denominator == 0 || numerator >= wholeLimit || denominator >= wholeLimit)
        return std::nullopt;
    // 6/8 reduces to "f:3/4".
    const Whole divisor = gcd(numerator, denominator);
    return QStringLiteral("f:") + wholeDigits(numerator / divisor) + u'/' + wholeDigits(denominator / divisor);
}

std::optional<Decimal> fractionDecimal(Whole numerator, Whole denominator)
{
    if (denominator == 0 || numerator >= wholeLimit)
        return std::nullopt;
    Decimal value{false, wholeDigits(numerator / denominator), {}};
    Whole remainder = numerator % denominator;
    // A fraction whose denominator has only the factors 2 and 5 ends within as
    // many digits as the denominator has; 40 covers every denominator in range.
    for (int digit = 0; remainder != 0 && digit < 40; ++digit) {
        // Long division: 3/8 gives 30/8 = 3 rest 6, 60/8 = 7 rest 4, 40/8 = 5 rest 0, so "0.375".
        // A fraction that does not end, such as 1/3, leaves a remainder and gives nullopt.
        remainder *= 10;
        value.fraction += QChar(u'0' + int(remainder / denominator));
        remainder %= denominator;
    }
    if (remainder != 0)
        return std::nullopt;
    return value;
}

QString decadeKey(Whole decade)
{
    return QStringLiteral("d:") + wholeDigits(decade);
}

QString versionKey(const QStringList &parts)
{
    QStringList wholes;
    for (const QString &part : parts) {
        const QString digits = withoutLeadingZeros(part);
        // "2.01.3" gives "v:2.1.3"; a part of only zeros gives "0".
        wholes.append(digits.isEmpty() ? QStringLiteral("0") : digits);
    }
    return QStringLiteral("v:") + wholes.join(u'.');
}

QString timeKey(int hour, int minute, Meridiem meridiem)
{
    // Without a half of the day, or with an hour above 12, the hour is kept as written.
    if (meridiem == Meridiem::None || hour > 12)
        return QStringLiteral("c:") + QString::number(hour) + u':' + twoDigits(minute);
    // 12 am gives 0, 12 pm gives 12 and 6 pm gives 18.
    const int day = hour % 12 + (meridiem == Meridiem::Pm ? 12 : 0);
    return QStringLiteral("t:") + QString::number(day) + u':' + twoDigits(minute);
}

QStringList timeMatches(int hour, int minute, Meridiem meridiem)
{
    const auto said = [minute](QChar kind, int h) { return QString(kind) + u':' + QString::number(h) + u':' + twoDigits(minute); };
    if (hour < 0 || hour > 24 || minute < 0 || minute > 59)
        return {};
    // "15:30 pm" or "0:30 am" say no more than the hour does.
    if (hour == 0 || hour > 12)
        meridiem = Meridiem::None;
    QStringList matches;
    // Each branch lists every key a time could be written as. "6:30 pm" gives t:18:30, c:6:30 and
    // c:18:30; 7:00 gives c:7, c:19, t:7, t:19 and n:7; 12:00 gives c:12, c:24, t:0, t:12 and
    // n:12; 13:30 gives t:13:30, c:13:30 and c:1:30.
    if (meridiem != Meridiem::None) {
        const int day = hour % 12 + (meridiem == Meridiem::Pm ? 12 : 0);
        // A time said without its half of the day may be written with it: whether
        // that half was said is the business of the value words.
        matches = {said(u't', day), said(u'c', hour), said(u'c', day)};
    } else if (hour == 0 || hour == 24)
        matches = {said(u'c', 0), said(u't', 0), said(u'c', 24)};
    else if (hour <= 12)
        matches = {said(u'c', hour), said(u'c', hour + 12), said(u't', hour % 12), said(u't', hour % 12 + 12)};
    else
        matches = {said(u't', hour), said(u'c', hour), said(u'c', hour - 12)};
    // "at five" is also written 5:00.
    if (minute == 0)
        matches.append(numberKey(Whole(hour)));
    return matches;
}

QString withoutLeadingZeros(const QString &digits)
{
    qsizetype zeros = 0;
    while (zeros < digits.size() && digits.at(zeros) == u'0')
        ++zeros;
    // An all-zero string gives the empty text; callers write "0" in its place.
    return digits.sliced(zeros);
}

bool zerosOnly(const QString &digits)
{
    for (QChar c : digits) {
        if (c != u'0')
            return false;
    }
    // The empty text counts as zeros only.
    return true;
}

} // namespace NumberValue
