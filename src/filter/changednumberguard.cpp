// Reading the answer's values with their forms, and aligning them with the
// places where the transcript says them.

#include "changednumberguard.h"

#include "datereader.h"
#include "numberforms.h"
#include "numbertokens.h"
#include "saidvalues.h"
#include "spokennumber.h"
#include "valuewords.h"

#include <algorithm>
#include <optional>

namespace ChangedNumberGuard {

namespace {

using NumberTokens::Token;
using NumberTokens::Written;
using NumberValue::Decimal;
using NumberValue::Meridiem;
using NumberValue::Whole;

// A reading of one written number: every requirement must be met, each by any of
// its keys. A number with several readings ("12/25": a fraction, or a date's two
// numbers) is said when one of them is.
using Requirement = QStringList;
using Reading = QList<Requirement>;

QList<Reading> readings(const Written &w)
{
    if (!w.versionParts.isEmpty())
        return {{{NumberValue::versionKey(w.versionParts)}}};
    if (w.hour >= 0) {
        const QStringList matches = NumberValue::timeMatches(w.hour, w.minute, w.meridiem);
        return {{matches.isEmpty() ? QStringList{QStringLiteral("x:")} : matches}};
    }
    if (w.denominator != 0) {
        if (w.numerator == 0)
            return {};
        Requirement fraction;
        if (const auto key = NumberValue::fractionKey(w.numerator, w.denominator))
            fraction.append(*key);
        if (const auto decimal = NumberValue::fractionDecimal(w.numerator, w.denominator))
            fraction.append(NumberValue::numberKey(*decimal));
        QList<Reading> all{{fraction.isEmpty() ? QStringList{QStringLiteral("x:")} : fraction}};
        if (w.text.contains(u'/'))
            all.append(Reading{{NumberValue::numberKey(w.numerator)}, {NumberValue::numberKey(w.denominator)}});
        return all;
    }
    if (w.decade) {
        const Whole decade = w.value.whole.size() <= 6 ? w.value.whole.toULongLong() : 0;
        Requirement keys{NumberValue::decadeKey(decade)};
        if (decade < 100) {
            keys.append(NumberValue::decadeKey(1900 + decade));
            keys.append(NumberValue::decadeKey(2000 + decade));
        } else if (decade >= 1900 && decade < 2100) {
            keys.append(NumberValue::decadeKey(decade % 100));
        }
        return {{keys}};
    }
    if (w.value.isZero() && !w.leadingZeros)
        return {};
    QList<Reading> all{{{w.leadingZeros ? NumberValue::digitStringKey(w.value.whole) : NumberValue::numberKey(w.value)}}};
    if (!w.groups.isEmpty()) {
        Reading parts;
        for (const QString &group : w.groups) {
            if (!NumberValue::zerosOnly(group))
                parts.append({NumberValue::wholeRunKey(group)});
        }
        all.append(parts);
    }
    return all;
}

// "2 1/2": a whole number and a fraction below one after it.
std::optional<Requirement> mixedNumber(const Written &whole, const Written &fraction)
{
    if (!whole.plain || whole.value.whole.size() > 9 || fraction.denominator == 0
        || fraction.numerator >= fraction.denominator || !fraction.text.contains(u'/'))
        return std::nullopt;
    const Whole numerator = Whole(whole.value.whole.toULongLong()) * fraction.denominator + fraction.numerator;
    Requirement keys;
    if (const auto key = NumberValue::fractionKey(numerator, fraction.denominator))
        keys.append(*key);
    if (const auto decimal = NumberValue::fractionDecimal(numerator, fraction.denominator))
        keys.append(NumberValue::numberKey(*decimal));
    return keys;
}

// Whether a minus before the number at token i is its sign: "minus 12" is -12,
// but not "5 minus 3" nor "plus or minus 5".
bool minusBefore(const QList<Token> &tokens, qsizetype i)
{
    const QString &before = SpokenNumber::wordAt(tokens, i - 1);
    return (before == QLatin1String("minus") || before == QLatin1String("negative"))
        && !(i >= 2 && (tokens.at(i - 2).kind == Token::Kind::Number
                        || SpokenNumber::formsAt(tokens, i - 2).number.kind != NumberForms::Kind::None
                        || SpokenNumber::wordAt(tokens, i - 2) == QLatin1String("or")));
}

Written signedBySign(const QList<Token> &tokens, qsizetype i)
{
    Written w = tokens.at(i).number();
    if (minusBefore(tokens, i) && !w.value.negative)
        w.value.negative = true;
    return w;
}

// A value of the answer, with the readings that would make it said.
struct Typed {
    QString text;
    qsizetype first = 0; // its tokens in the answer
    QList<Reading> readings;
    bool optional = false; // a zero: matched where it can be, never refused
    QString unit;          // the unit or currency written with it ("km", "$"), if any
    bool unitBefore = false; // the unit is a currency written before it
    QStringList words;     // the number words that write it, when it is written in words only
};

// Reads the answer into its values, in order; value words without a source go to
// `unsourced` as they come.
class AnswerReader {
public:
    AnswerReader(const QList<Token> &tokens, const Said &said)
        : m_tokens(tokens)
        , m_said(said)
    {
    }

    QList<Typed> typed;
    QList<Whole> listMarks;
    QList<std::pair<qsizetype, QString>> unsourced; // (token, text)

    void read()
    {
        Whole lastListNumber = 0;
        bool afterNumber = false;
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            const qsizetype before = typed.size();
            readAt(i, lastListNumber, afterNumber);
            if (typed.size() > before) {
                typed.last().unit = unitWith(typed.last().first, i, typed.last().unitBefore);
                typed.last().words = wordsOf(typed.last().first, i);
            }
        }
    }

private:
    // The unit written right after a value's last token ("50 km/h", "7 p.m."), or
    // the currency right before its first ("$62").
    QString unitWith(qsizetype first, qsizetype last, bool &before) const
    {
        before = false;
        if (first > 0 && m_tokens.at(first - 1).kind == Token::Kind::Symbol) {
            if (const QString currency = NumberForms::currencySymbol(m_tokens.at(first - 1).text.at(0)); !currency.isEmpty()) {
                before = true;
                return currency;
            }
        }
        if (last + 1 < m_tokens.size()) {
            // The half of the day is checked with the time itself.
            if (const auto after = ValueWords::at(m_tokens, last + 1, true, false); after && after->id != u"am" && after->id != u"pm")
                return after->id;
        }
        return {};
    }

    // Reads the token at i, and the tokens after it that belong to the same value.
    void readAt(qsizetype &i, Whole &lastListNumber, bool &afterNumber)
    {
        const Token &token = m_tokens.at(i);
        if (token.kind == Token::Kind::Number) {
            afterNumber = true;
            // List numbers are formatting only while they count 1, 2, 3 down the lines.
            const Written &w = token.number();
            if (token.listMark && w.value.whole.size() <= 9) {
                const Whole n = w.value.whole.toULongLong();
                if (n == 1 || n == lastListNumber + 1) {
                    lastListNumber = n;
                    listMarks.append(n);
                    afterNumber = false;
                    return;
                }
            }
            if (const auto date = DateReader::read(m_tokens, i)) {
                dateValue(i, *date);
                i = date->end - 1;
                afterNumber = endsInNumber(i);
                return;
            }
            i = number(i);
            afterNumber = endsInNumber(i);
            return;
        }
        if (const auto found = ValueWords::at(m_tokens, i, afterNumber, false)) {
            if (!ValueWords::sourced(found->id, m_said.valueWords) && !centsWritten(i, found->id))
                unsourced.append({i, token.kind == Token::Kind::Symbol ? token.text : found->id});
            afterNumber = false;
            if (found->end > i + 1 || token.kind == Token::Kind::Symbol) {
                i = found->end - 1;
                return;
            }
        }
        afterNumber = false;
        if (token.kind != Token::Kind::Word || token.forms->plain())
            return;
        if (const auto date = DateReader::read(m_tokens, i); date && !dayStartsFraction(*date)) {
            dateValue(i, *date);
            i = date->end - 1;
        } else if (const qsizetype next = words(i); next > i) {
            i = next - 1;
        }
        afterNumber = endsInNumber(i);
    }

    // "march one third", "may two and three quarters": the number after the month
    // starts a fraction, as the transcript reads it, and is no day; the month
    // stands alone.
    bool dayStartsFraction(const DateReader::Date &date) const
    {
        if (date.monthToken != date.first)
            return false;
        qsizetype k = date.monthToken + 1;
        if (SpokenNumber::wordAt(m_tokens, k) == QLatin1String("the"))
            ++k;
        const auto r = SpokenNumber::read(m_tokens, k);
        return r && r->valid && r->end == date.dayMonthEnd && SpokenNumber::fractionFollows(m_tokens, *r);
    }

    // The words of tokens first to last that the tables know; none when a number in
    // digits is among them.
    QStringList wordsOf(qsizetype first, qsizetype last) const
    {
        QStringList words;
        for (qsizetype k = first; k <= last && k < m_tokens.size(); ++k) {
            if (m_tokens.at(k).kind == Token::Kind::Number)
                return {};
            if (!m_tokens.at(k).text.isEmpty())
                words.append(m_tokens.at(k).text);
        }
        return words;
    }

    // As in the transcript, a symbol counts right after digits or a number word
    // ("9 June ft" has no unit of feet).
    bool endsInNumber(qsizetype i) const
    {
        return m_tokens.at(i).kind == Token::Kind::Number || SpokenNumber::formsAt(m_tokens, i).number.kind != NumberForms::Kind::None;
    }

    // "$0.75" or "£0.75" for "seventy five cents" or "pence".
    bool centsWritten(qsizetype i, const QString &id) const
    {
        const bool minor = (id == u"$" || id == u"€") ? m_said.valueWords.contains(QStringLiteral("¢"))
            : id == u"£" ? m_said.valueWords.contains(QStringLiteral("p")) : false;
        if (!minor || i + 1 >= m_tokens.size() || m_tokens.at(i + 1).kind != Token::Kind::Number)
            return false;
        const Written &w = m_tokens.at(i + 1).number();
        return NumberValue::zerosOnly(w.value.whole) && !w.value.fraction.isEmpty();
    }

    QString showTokens(qsizetype first, qsizetype end) const
    {
        QStringList parts;
        for (qsizetype k = first; k < end && k < m_tokens.size(); ++k)
            parts.append(m_tokens.at(k).kind == Token::Kind::Number ? m_tokens.at(k).number().text : m_tokens.at(k).text);
        return parts.join(u' ');
    }

    void dateValue(qsizetype i, const DateReader::Date &date)
    {
        Typed t{showTokens(i, date.end), i, {}, false, {}, false, {}};
        t.readings.append(Reading{{date.year != 0 ? date.yearKey() : date.key()}});
        if (date.year != 0)
            t.readings.append(Reading{{date.key()}, {NumberValue::numberKey(Whole(date.year))}});
        typed.append(t);
    }

    void value(qsizetype first, const QString &text, QList<Reading> readings, bool optional = false)
    {
        typed.append(Typed{text, first, std::move(readings), optional, {}, false, {}});
    }

    // A number written in digits at token i; returns the last token it takes.
    qsizetype number(qsizetype i)
    {
        const Token &token = m_tokens.at(i);
        const Written &w = token.number();
        // A date in digits ("2027-03-14", "3/14/2027", "14.03.2027") is one value.
        std::optional<DateReader::Digits> date = DateReader::readDigits(m_tokens, i);
        if (date && date->end > i + 1) {
            QList<Reading> all;
            for (const QString &key : date->keys)
                all.append(Reading{{key}});
            value(i, showTokens(i, date->end), all);
            return date->end - 1;
        }
        if (i + 1 < m_tokens.size() && m_tokens.at(i + 1).kind == Token::Kind::Number && !m_tokens.at(i + 1).attached) {
            if (const auto mixed = mixedNumber(w, m_tokens.at(i + 1).number())) {
                // 2 1/2, or two numbers said one after the other ("a dozen, three quarters").
                QList<Reading> all{{*mixed}};
                for (const Reading &part : readings(m_tokens.at(i + 1).number())) {
                    Reading both{{NumberValue::numberKey(w.value)}};
                    both.append(part);
                    all.append(both);
                }
                value(i, w.text + u' ' + m_tokens.at(i + 1).number().text, all);
                return i + 1;
            }
        }
        // "3 dozen", "5 grand", "8 k"
        if (const Whole multiple = SpokenNumber::multipleAt(m_tokens, i + 1);
            multiple != 0 && w.plain && w.value.whole.size() <= 9) {
            if (const auto v = NumberValue::times(w.value.whole.toULongLong(), multiple)) {
                value(i, w.text + u' ' + m_tokens.at(i + 1).text, {{{NumberValue::numberKey(*v)}}});
                return i + 1;
            }
        }
        // After "version", 2.10 is not 2.1.
        const QString &before = SpokenNumber::wordAt(m_tokens, i - 1);
        const bool version = (before == QLatin1String("version") || before == QLatin1String("v"))
            && !w.value.fraction.isEmpty() && w.versionParts.isEmpty() && w.hour < 0;
        QList<Reading> all = readings(signedBySign(m_tokens, i));
        if (version) {
            // A version is compared part by part; "version 2.0" still says 2.
            Requirement keys{NumberValue::versionKey({w.value.whole, w.value.fraction})};
            if (NumberValue::zerosOnly(w.value.fraction))
                keys.append(NumberValue::numberKey(w.value));
            all = {{keys}};
        }
        // "14/03" may be a day and a month, and "14.03.2027" a date.
        if (date) {
            for (const QString &key : date->keys)
                all.append(Reading{{key}});
        }
        // "GMT-3", "UTC−5": a sign written against the letters before it.
        if ((token.joiner == u'-' || token.joiner == u'\u2212') && i > 0 && m_tokens.at(i - 1).kind == Token::Kind::Word
            && !w.value.negative && w.versionParts.isEmpty() && w.hour < 0 && w.denominator == 0) {
            Decimal negative = w.value;
            negative.negative = true;
            all.append(Reading{{NumberValue::numberKey(negative)}});
        }
        if (all.isEmpty()) {
            // A zero says nothing the speaker could not have said.
            value(i, w.text, {{{NumberValue::numberKey(Whole(0))}}}, true);
            return i;
        }
        value(i, w.text, all);
        return i;
    }

    // Number words at token i: a cardinal or ordinal, a decimal said in words, a
    // multiple ("twice", "a dozen", "three dozen"), a month or a weekday. Returns the
    // token after them, or i when there is none.
    qsizetype words(qsizetype i)
    {
        const QString &word = m_tokens.at(i).text;
        const NumberForms::WordForms &forms = *m_tokens.at(i).forms;
        const auto one = [&](qsizetype end, Whole v) {
            value(i, showTokens(i, end), {{{NumberValue::numberKey(v)}}});
            return end;
        };
        if (forms.weekday != 0) {
            value(i, word, {{{QStringLiteral("wd:") + QString::number(forms.weekday)}}});
            return i + 1;
        }
        if (forms.month != 0) {
            // "may" and the abbreviations are months only in a date.
            if (forms.shortMonth)
                return i;
            value(i, word, {{{QStringLiteral("mo:") + QString::number(forms.month)}}});
            return i + 1;
        }
        if (word == QLatin1String("twice") || word == QLatin1String("thrice") || word == QLatin1String("once"))
            return one(i + 1, word == QLatin1String("twice") ? 2 : word == QLatin1String("thrice") ? 3 : 1);
        if (word == QLatin1String("both"))
            return one(i + 1, 2);
        // Kept as a word, noon stays where it was said rather than leaving its 12
        // to a number typed further on.
        if (word == QLatin1String("noon") || word == QLatin1String("midnight")) {
            const Meridiem half = word == QLatin1String("noon") ? Meridiem::Pm : Meridiem::Am;
            value(i, word, {{{NumberValue::timeKey(12, 0, half), NumberValue::numberKey(Whole(12))}}});
            return i + 1;
        }
        const bool article = word == QLatin1String("a") || word == QLatin1String("an");
        const QString &second = SpokenNumber::wordAt(m_tokens, i + 1);
        if (article && second == QLatin1String("dozen"))
            return one(i + 2, 12);
        if (article && second == QLatin1String("score"))
            return one(i + 2, 20);
        if (article && second == QLatin1String("grand"))
            return one(i + 2, 1000);
        if ((article && second == QLatin1String("couple"))
            || (word == QLatin1String("couple") && second == QLatin1String("of")))
            return one(article ? i + 2 : i + 1, 2);
        if (word == QLatin1String("half") && second == QLatin1String("a") && SpokenNumber::wordAt(m_tokens, i + 2) == QLatin1String("dozen"))
            return one(i + 3, 6);
        // "a third", "an eighth", as the transcript reads them: not the quarter of "a
        // quarter to six", nor anything of "an hour and a half", which it reads as a
        // whole.
        if (article) {
            const auto anArticle = [this](qsizetype k) {
                const QString &w = SpokenNumber::wordAt(m_tokens, k);
                return w == QLatin1String("a") || w == QLatin1String("an");
            };
            const auto andAHalf = [&](qsizetype k) {
                return anArticle(k) && SpokenNumber::wordAt(m_tokens, k + 2) == QLatin1String("and") && anArticle(k + 3)
                    && SpokenNumber::wordAt(m_tokens, k + 4) == QLatin1String("half")
                    && SpokenNumber::formsAt(m_tokens, k + 1).number.kind == NumberForms::Kind::None;
            };
            const bool partOfPhrase = andAHalf(i) || andAHalf(i - 3);
            const bool clock = (second == QLatin1String("half") || second == QLatin1String("quarter"))
                && SpokenNumber::clockRelationAt(m_tokens, i + 2);
            if (const Whole below = SpokenNumber::denominatorAt(m_tokens, i + 1); below != 0 && !partOfPhrase && !clock) {
                if (const auto key = fractionValue(1, below))
                    return fraction(i, i + 2, *key);
            }
        }
        // "a dollar fifty"
        if (article && (second == QLatin1String("dollar") || second == QLatin1String("buck") || second == QLatin1String("euro")
                        || second == QLatin1String("pound") || second == QLatin1String("quid"))) {
            if (const auto cents = SpokenNumber::read(m_tokens, i + 2);
                cents && cents->valid && !cents->ordinal && cents->value >= 10 && cents->value < 100) {
                const Decimal price{false, QStringLiteral("1"), NumberValue::wholeDigits(cents->value)};
                value(i, showTokens(i, cents->end), {{{NumberValue::numberKey(price)}}});
                return cents->end;
            }
        }
        // "point five": a decimal with no whole part said.
        if (word == QLatin1String("point") && (i == 0 || m_tokens.at(i - 1).kind != Token::Kind::Number)) {
            QString digits;
            const qsizetype after = SaidValues::decimalDigits(m_tokens, i + 1, digits);
            if (!digits.isEmpty()) {
                value(i, showTokens(i, after), {{{NumberValue::numberKey(Decimal{minusBefore(m_tokens, i), QStringLiteral("0"), digits})}}});
                return after;
            }
        }
        const auto r = SpokenNumber::read(m_tokens, i);
        if (!r)
            return i;
        // "Oh" alone is an exclamation far more often than a zero.
        if (r->digitWord && word == QLatin1String("oh"))
            return r->end;
        const bool negative = minusBefore(m_tokens, i);
        const QString &next = SpokenNumber::wordAt(m_tokens, r->end);
        if (!r->valid) {
            value(i, showTokens(i, r->end), {{{QStringLiteral("x:")}}});
            return r->end;
        }
        if ((next == QLatin1String("point") || next == QLatin1String("dot")) && !r->ordinal && !m_tokens.at(r->end).pause) {
            // "two point five", and "ten dot zero dot zero dot one" or "one point two
            // point three", read part by part.
            QStringList parts{NumberValue::wholeDigits(r->value)};
            qsizetype after = r->end;
            while (SpokenNumber::wordAt(m_tokens, after) == QLatin1String("point") || SpokenNumber::wordAt(m_tokens, after) == QLatin1String("dot")) {
                QString digits;
                const qsizetype end = SaidValues::decimalDigits(m_tokens, after + 1, digits);
                if (digits.isEmpty())
                    break;
                parts.append(digits);
                after = end;
            }
            if (parts.size() > 2) {
                value(i, showTokens(i, after), {{{NumberValue::versionKey(parts)}}});
                return after;
            }
            if (parts.size() == 2 && next == QLatin1String("point")) {
                value(i, showTokens(i, after), {{{NumberValue::numberKey(Decimal{negative, parts.at(0), parts.at(1)})}}});
                return after;
            }
        }
        if (const Whole multiple = SpokenNumber::multipleAt(m_tokens, r->end);
            multiple != 0 && !r->ordinal && !(next == QLatin1String("k") && r->lastKind == NumberForms::Kind::Scale)) {
            if (const auto v = NumberValue::times(r->value, multiple))
                return one(r->end + 1, *v);
        }
        // "two and a half", "two and three quarters"
        if (next == QLatin1String("and") && !r->ordinal) {
            qsizetype j = r->end + 1;
            Whole above = 0;
            if (const QString &article = SpokenNumber::wordAt(m_tokens, j); article == QLatin1String("a") || article == QLatin1String("an")) {
                above = 1;
                ++j;
            } else if (const auto part = SpokenNumber::read(m_tokens, j); part && part->valid && part->value < 100) {
                above = part->value;
                j = part->end;
            }
            const Whole below = SpokenNumber::denominatorAt(m_tokens, j);
            const auto whole = NumberValue::times(r->value, below);
            if (above != 0 && below != 0 && above < below && whole) {
                if (auto keys = fractionValue(*whole + above, below)) {
                    // "two and a half million" is 2,500,000, as the transcript reads it.
                    const int shift = SpokenNumber::mixedScaleShiftAt(m_tokens, j + 1);
                    if (shift == 0)
                        return fraction(i, j + 1, *keys);
                    if (const auto decimal = NumberValue::fractionDecimal(*whole + above, below))
                        keys->append(NumberValue::numberKey(decimal->shifted(shift)));
                    return fraction(i, j + 2, *keys);
                }
            }
        }
        // "three quarters", "an eighth"
        if (const Whole below = SpokenNumber::fractionAfter(m_tokens, *r); below != 0) {
            if (const auto key = fractionValue(r->value, below))
                return fraction(i, r->end + 1, *key);
        }
        // "ten to the sixth", "two times ten to the eighth", "one e minus five"
        if (const auto power = powerAfter(*r)) {
            // Signed as a plain number is: "minus twelve e eight" may be said either way.
            Requirement keys{NumberValue::numberKey(power->first)};
            if (negative) {
                Decimal signed_ = power->first;
                signed_.negative = true;
                keys.prepend(NumberValue::numberKey(signed_));
            }
            value(i, showTokens(i, power->second), {{keys}});
            return power->second;
        }
        Requirement keys{NumberValue::numberKey(r->value, negative)};
        if (negative)
            keys.append(NumberValue::numberKey(r->value));
        // A zero in words, like one in digits, is matched only where it skips nothing.
        const bool zero = r->value == 0 && !r->decade;
        if (r->decade) {
            keys.append(NumberValue::decadeKey(r->value));
            keys.append(NumberValue::decadeKey(1900 + r->value));
            keys.append(NumberValue::decadeKey(2000 + r->value));
        }
        value(i, showTokens(i, r->end), {{keys}}, zero);
        return r->end;
    }

    // The exponent of "to the sixth", "to the power of minus three" or "minus five"
    // (after "e") from token j, with the token after it.
    std::optional<std::pair<int, qsizetype>> exponentAt(qsizetype j, bool toThe) const
    {
        if (toThe) {
            if (SpokenNumber::wordAt(m_tokens, j) != QLatin1String("to") || SpokenNumber::wordAt(m_tokens, j + 1) != QLatin1String("the"))
                return std::nullopt;
            j += 2;
            if (SpokenNumber::wordAt(m_tokens, j) == QLatin1String("power") && SpokenNumber::wordAt(m_tokens, j + 1) == QLatin1String("of"))
                j += 2;
        }
        int sign = 1;
        if (SpokenNumber::wordAt(m_tokens, j) == QLatin1String("minus") || SpokenNumber::wordAt(m_tokens, j) == QLatin1String("negative")) {
            sign = -1;
            ++j;
        } else if (SpokenNumber::wordAt(m_tokens, j) == QLatin1String("plus")) {
            ++j;
        }
        const auto e = SpokenNumber::read(m_tokens, j);
        if (!e || !e->valid || e->value > 100)
            return std::nullopt;
        return std::pair{sign * int(e->value), e->end};
    }

    // A number said with a power of ten, and the token after it.
    std::optional<std::pair<Decimal, qsizetype>> powerAfter(const SpokenNumber::Reading &r) const
    {
        const Decimal mantissa{false, NumberValue::wholeDigits(r.value), {}};
        const QString &next = SpokenNumber::wordAt(m_tokens, r.end);
        std::optional<std::pair<int, qsizetype>> e;
        if (r.value == 10)
            e = exponentAt(r.end, true);
        if (e)
            return std::pair{Decimal{false, QStringLiteral("1"), {}}.shifted(e->first), e->second};
        if (next == QLatin1String("times") && SpokenNumber::wordAt(m_tokens, r.end + 1) == QLatin1String("ten"))
            e = exponentAt(r.end + 2, true);
        else if (next == QLatin1String("e"))
            e = exponentAt(r.end + 1, false);
        if (!e)
            return std::nullopt;
        return std::pair{mantissa.shifted(e->first), e->second};
    }

    static std::optional<Requirement> fractionValue(Whole numerator, Whole denominator)
    {
        Requirement keys;
        if (const auto key = NumberValue::fractionKey(numerator, denominator))
            keys.append(*key);
        if (const auto decimal = NumberValue::fractionDecimal(numerator, denominator))
            keys.append(NumberValue::numberKey(*decimal));
        if (keys.isEmpty())
            return std::nullopt;
        return keys;
    }

    qsizetype fraction(qsizetype first, qsizetype end, const Requirement &keys)
    {
        value(first, showTokens(first, end), {{keys}});
        return end;
    }

    const QList<Token> &m_tokens;
    const Said &m_said;
};

// Matches the answer's values with the places the transcript says them, one to
// one and in order: each value takes the earliest-ending place after the one
// before it, which leaves the most room for the values after it.
class Matcher {
public:
    explicit Matcher(const Said &said)
        : m_said(said)
    {
    }

    // The spans a typed value takes from the cursor on, or nothing.
    std::optional<QList<Span>> match(const Typed &t) const
    {
        std::optional<QList<Span>> best;
        for (const Reading &reading : t.readings) {
            int from = m_cursor;
            QList<Span> taken;
            bool met = true;
            for (const Requirement &requirement : reading) {
                const std::optional<Span> place = placeOf(requirement, from);
                if (!place) {
                    met = false;
                    break;
                }
                taken.append(*place);
                from = place->end;
            }
            if (met && !taken.isEmpty() && (!best || from < best->last().end))
                best = taken;
        }
        return best;
    }

    void take(const QList<Span> &spans)
    {
        m_cursor = spans.last().end;
        m_taken.append(spans);
    }

    const QList<Span> &taken() const { return m_taken; }

    // A said value at the cursor or soon after it, said in the same words as an
    // answer's value written in words only: the two readers may compose such words
    // differently ("oh e nine"), but the same words say the same value.
    std::optional<Span> sameWords(const QStringList &words) const
    {
        if (words.isEmpty())
            return std::nullopt;
        auto it = std::lower_bound(m_said.atoms.cbegin(), m_said.atoms.cend(), m_cursor,
                                   [](const SaidAtom &a, int cursor) { return a.span.first < cursor; });
        for (int k = 0; k < lookAhead && it != m_said.atoms.cend(); ++k, ++it) {
            QStringList said;
            for (int t = it->span.first; t < it->span.end; ++t) {
                if (!m_said.tokenWords.at(t).isEmpty())
                    said.append(m_said.tokenWords.at(t));
            }
            if (said == words)
                return it->span;
        }
        return std::nullopt;
    }

    // Whether a said value starts between the cursor and `first`.
    bool skipsAtom(int first) const
    {
        const auto it = std::lower_bound(m_said.atoms.cbegin(), m_said.atoms.cend(), m_cursor,
                                         [](const SaidAtom &a, int cursor) { return a.span.first < cursor; });
        return it != m_said.atoms.cend() && it->span.first < first;
    }

private:
    // Spans of one key that start at the same place or later are looked at only
    // this far: they are few, and the earliest of them end first.
    static constexpr int lookAhead = 4;

    std::optional<Span> placeOf(const Requirement &keys, int from) const
    {
        std::optional<Span> best;
        for (const QString &key : keys) {
            const auto found = m_said.places.constFind(key);
            if (found == m_said.places.cend())
                continue;
            const QList<Span> &spans = *found;
            auto it = std::lower_bound(spans.cbegin(), spans.cend(), from, [](const Span &s, int f) { return s.first < f; });
            // The earliest end; of two that end together, the longer.
            for (int k = 0; k < lookAhead && it != spans.cend(); ++k, ++it) {
                if (!best || it->end < best->end || (it->end == best->end && it->first < best->first))
                    best = *it;
            }
        }
        return best;
    }

    const Said &m_said;
    int m_cursor = 0;
    QList<Span> m_taken;
};

// The answer's words that the tables know, as its tokens hold them.
QSet<QString> wordsOf(const QList<Token> &tokens)
{
    QSet<QString> words;
    for (const Token &token : tokens) {
        if (token.kind == Token::Kind::Word && !token.text.isEmpty())
            words.insert(token.text);
    }
    return words;
}

// Whether the answer keeps the words that said a value: every number word of the
// span is a word of the answer. Words in no table ("the", "people") carry no text
// and need not be kept; a number in digits would have been typed.
bool keptInWords(const Said &s, const Span &span, const QSet<QString> &answerWords)
{
    bool any = false;
    for (int k = span.first; k < span.end; ++k) {
        const QString &word = s.tokenWords.at(k);
        if (word.isEmpty())
            continue;
        if (word == u"#" || !answerWords.contains(word))
            return false;
        any = true;
    }
    return any;
}

} // namespace

Alignment align(const QString &answer, const Said &s)
{
    const QList<Token> tokens = NumberTokens::tokens(answer);
    AnswerReader reader(tokens, s);
    reader.read();

    Alignment out;
    Matcher matcher(s);
    qsizetype unit = 0;
    for (const Typed &t : reader.typed) {
        for (; unit < reader.unsourced.size() && reader.unsourced.at(unit).first < t.first; ++unit) {
            out.steps.append(Step{Step::Kind::Unit, reader.unsourced.at(unit).second, {}});
            out.changed.append(reader.unsourced.at(unit).second);
        }
        std::optional<QList<Span>> spans = matcher.match(t);
        if (!spans) {
            if (const auto same = matcher.sameWords(t.words))
                spans = QList<Span>{*same};
        }
        // A zero is matched only where it skips no value said before it: "4–0" for
        // "four nil", but not the zero of a time said further on.
        if (spans && (!t.optional || !matcher.skipsAtom(spans->first().first))) {
            matcher.take(*spans);
            out.steps.append(Step{Step::Kind::Matched, t.text, s.show(Span{spans->first().first, spans->last().end})});
            // A unit written with the value must be the one said with it, where one was.
            // The half of the day is checked with the time; "$5/h" may stand for "five dollars an hour".
            // A currency written before the value is compared with one written before
            // it in the transcript, or said after it.
            QString said;
            if (!t.unit.isEmpty()) {
                said = s.unitAt.value(spans->last().end);
                if (t.unitBefore && (said.isEmpty() || NumberForms::currencySymbol(said.at(0)).isEmpty()))
                    said = s.currencyAt.value(spans->first().first - 1);
            }
            if (!said.isEmpty() && said != u"am" && said != u"pm" && said != t.unit && !said.startsWith(t.unit + u'/')
                && !ValueWords::sourced(t.unit, {said})) {
                out.steps.append(Step{Step::Kind::Unit, t.unit, {}});
                out.changed.append(t.unit);
            }
        } else if (!t.optional) {
            out.steps.append(Step{Step::Kind::Unsaid, t.text, {}});
            out.changed.append(t.text);
        }
    }
    for (; unit < reader.unsourced.size(); ++unit) {
        out.steps.append(Step{Step::Kind::Unit, reader.unsourced.at(unit).second, {}});
        out.changed.append(reader.unsourced.at(unit).second);
    }

    // Every value said is typed, or kept in the words that said it.
    const QList<Span> &taken = matcher.taken();
    QSet<QString> answerWords;
    bool answerWordsRead = false;
    QList<Whole> listMarks = reader.listMarks;
    qsizetype k = 0;
    // "two two tickets", "eight eight thirty": a value said twice in a row is typed
    // once. Not so in a string of three digits or more, which is a number spoken
    // digit by digit ("five five five").
    QList<qsizetype> digitString(s.atoms.size(), 0);
    for (qsizetype a = 0; a < s.atoms.size();) {
        qsizetype b = a;
        while (b < s.atoms.size() && s.atoms.at(b).key.size() == 3 && s.atoms.at(b).key.startsWith(u"n:")
               && (b == a || s.atoms.at(b - 1).span.end == s.atoms.at(b).span.first))
            ++b;
        for (qsizetype c = a; c < b; ++c)
            digitString[c] = b - a;
        a = b > a ? b : a + 1;
    }
    const auto repeated = [&s, &digitString](qsizetype a, qsizetype b) {
        return a >= 0 && b < s.atoms.size() && s.atoms.at(a).key == s.atoms.at(b).key
            && s.atoms.at(a).span.end == s.atoms.at(b).span.first && digitString.at(a) < 3;
    };
    for (qsizetype index = 0; index < s.atoms.size(); ++index) {
        const SaidAtom &atom = s.atoms.at(index);
        while (k < taken.size() && taken.at(k).end <= atom.span.first)
            ++k;
        const bool typed = k < taken.size() && taken.at(k).first <= atom.span.first && atom.span.end <= taken.at(k).end;
        if (typed || atom.soft || repeated(index - 1, index) || repeated(index, index + 1))
            continue;
        // Typed in part, with the rest kept in words: "1,000 quarter" for "a
        // thousand quarter", read as a fraction but said as two words.
        if (k < taken.size() && taken.at(k).first <= atom.span.first && taken.at(k).end > atom.span.first) {
            if (!answerWordsRead) {
                answerWords = wordsOf(tokens);
                answerWordsRead = true;
            }
            if (keptInWords(s, Span{taken.at(k).end, atom.span.end}, answerWords))
                continue;
        }
        // A quantity the answer turned into the list number that counts its line.
        if (atom.key.startsWith(u"n:")) {
            bool ok = false;
            const Whole v = Whole(atom.key.sliced(2).toULongLong(&ok));
            if (ok && listMarks.removeOne(v))
                continue;
        }
        const QString said = s.show(atom.span);
        if (!answerWordsRead) {
            answerWords = wordsOf(tokens);
            answerWordsRead = true;
        }
        if (keptInWords(s, atom.span, answerWords)) {
            out.steps.append(Step{Step::Kind::Kept, {}, said});
            continue;
        }
        out.steps.append(Step{Step::Kind::Lost, {}, said});
        out.changed.append(said);
    }

    // Times, fractions and decimals in words, which may keep every word of the
    // transcript while changing its value: "quarter to nine" for "quarter past
    // nine", "zero point zero five" for "zero point five".
    for (const QString &key : SaidValues::read(tokens, true).values) {
        const bool time = key.startsWith(u"c:") || key.startsWith(u"t:");
        const bool part = key.startsWith(u"f:") || (key.startsWith(u"n:") && key.contains(u'.'));
        if ((time || part) && !s.values.contains(key)) {
            out.steps.append(Step{Step::Kind::Phrase, key.sliced(2), {}});
            out.changed.append(key.sliced(2));
        }
    }
    return out;
}

QStringList changedNumbers(const QString &answer, const Said &s)
{
    return align(answer, s).changed;
}

QStringList changedNumbers(const QString &answer, const QString &transcript)
{
    return changedNumbers(answer, said(transcript));
}

} // namespace ChangedNumberGuard
