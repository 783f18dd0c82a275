// Reading the transcript into the values it composes.

#include "changednumberguard.h"
#include "saidvalues.h"
#include "numberforms.h"
#include "numbertokens.h"
#include "spokennumber.h"

#include <QList>

#include <cstdlib>

namespace ChangedNumberGuard {

namespace {

using NumberForms::Kind;
using NumberTokens::Token;
using NumberTokens::Written;
using NumberValue::Decimal;
using NumberValue::Meridiem;
using NumberValue::Whole;
using SpokenNumber::formsAt;
using SpokenNumber::wordAt;

// Numbers spoken one after another also count joined, each stretch growing until
// it holds 16 characters or more: years in pairs, phone numbers digit by digit.
constexpr qsizetype longestJoin = 16;

bool oneOf(const QString &word, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (word == QLatin1String(w))
            return true;
    }
    return false;
}

Meridiem meridiemAt(const QList<Token> &tokens, qsizetype i)
{
    const QString &word = wordAt(tokens, i);
    if (word == QLatin1String("am"))
        return Meridiem::Am;
    if (word == QLatin1String("pm") || word == QLatin1String("tonight"))
        return Meridiem::Pm;
    const QString &after = wordAt(tokens, i + 2);
    if (word == QLatin1String("in") && wordAt(tokens, i + 1) == QLatin1String("the")) {
        if (after == QLatin1String("morning"))
            return Meridiem::Am;
        if (after == QLatin1String("afternoon") || after == QLatin1String("evening"))
            return Meridiem::Pm;
    }
    if (word == QLatin1String("at") && wordAt(tokens, i + 1) == QLatin1String("night"))
        return Meridiem::Pm;
    return Meridiem::None;
}

struct Atom {
    QString digits;
    qsizetype end; // the token after it
};

class Reader {
public:
    // The sign said right before a number: "minus twelve" is -12 and not 12, but
    // "five minus three" is an operation on 3.
    enum class Sign { None, Minus, Plus, Operator };

    // With wordsOnly, numbers written in digits add nothing: what is left is what
    // the words compose.
    Reader(const QList<Token> &tokens, bool wordsOnly)
        : m_tokens(tokens)
        , m_wordsOnly(wordsOnly)
    {
    }

    Said read()
    {
        qsizetype i = 0;
        while (i < m_tokens.size())
            i = step(i);
        closeRun();
        readWords();
        return std::move(m_said);
    }

private:
    void add(const QString &key)
    {
        if (m_said.values.contains(key))
            return;
        m_said.values.insert(key);
        QString run;
        for (QChar c : key) {
            if (c >= u'0' && c <= u'9') {
                run += c;
            } else if (!run.isEmpty()) {
                m_said.digitRuns.insert(run);
                run.clear();
            }
        }
        if (!run.isEmpty())
            m_said.digitRuns.insert(run);
    }

    // Digit runs a value's key does not show, such as the 1 of "2 1/2".
    void addDigits(const QString &digits)
    {
        m_said.digitRuns.insert(digits);
    }

    void addNumber(const Decimal &value)
    {
        add(NumberValue::numberKey(value));
        // 0.5 is also written 0.50 and 0.500.
        if (!value.fraction.isEmpty()) {
            const QString fraction = NumberValue::numberKey(value).section(u'.', 1);
            addDigits(fraction + u'0');
            addDigits(fraction + QStringLiteral("00"));
        }
    }

    void addWhole(Whole value, bool negative = false)
    {
        add(NumberValue::numberKey(value, negative));
    }

    void addFraction(Whole numerator, Whole denominator)
    {
        if (const auto key = NumberValue::fractionKey(numerator, denominator))
            add(*key);
        if (const auto decimal = NumberValue::fractionDecimal(numerator, denominator))
            addNumber(*decimal);
    }

    void addTime(Whole hour, Whole minute, Meridiem meridiem)
    {
        if (hour > 24 || minute > 59)
            return;
        add(NumberValue::timeKey(int(hour), int(minute), Meridiem::None));
        if (meridiem != Meridiem::None && hour <= 12)
            add(NumberValue::timeKey(int(hour), int(minute), meridiem));
    }

    void closeRun()
    {
        for (qsizetype i = 0; i < m_run.size(); ++i) {
            QString joined;
            for (qsizetype j = i; j < m_run.size() && joined.size() < longestJoin; ++j) {
                joined += m_run.at(j).digits;
                add(NumberValue::wholeRunKey(joined));
                if (joined.startsWith(u'0'))
                    add(NumberValue::numberKey(Decimal{false, joined, {}}));
            }
        }
        // "six thirty", "ten oh five", "3 30": a time, and a price or decimal.
        for (qsizetype i = 0; i + 1 < m_run.size(); ++i) {
            const QString &hour = m_run.at(i).digits;
            QString minutes = m_run.at(i + 1).digits;
            qsizetype last = i + 1;
            if (minutes == QLatin1String("0") && i + 2 < m_run.size() && m_run.at(i + 2).digits.size() == 1)
                minutes += m_run.at(++last).digits;
            if (hour.size() > 2 || minutes.size() != 2)
                continue;
            const Meridiem meridiem = last + 1 == m_run.size() ? meridiemAt(m_tokens, m_run.at(last).end) : Meridiem::None;
            addTime(hour.toUInt(), minutes.toUInt(), meridiem);
            // "nine ninety nine dollars" is a price, but "nineteen eighty four" no decimal.
            const QString &unit = formsAt(m_tokens, m_run.at(last).end).name;
            if (minutes.toUInt() <= 59 || unit == u"$" || unit == u"€" || unit == u"pound")
                addNumber(Decimal{false, hour, minutes});
        }
        if (!m_run.isEmpty() && m_run.last().digits.size() <= 2) {
            const Meridiem meridiem = meridiemAt(m_tokens, m_run.last().end);
            if (meridiem != Meridiem::None)
                addTime(m_run.last().digits.toUInt(), 0, meridiem);
        }
        m_run.clear();
    }

    void readWritten(const Written &w, qsizetype end, Sign sign)
    {
        if (sign == Sign::Minus && !w.value.negative && w.versionParts.isEmpty() && w.hour < 0 && w.denominator == 0
            && !w.decade) {
            Decimal negative = w.value;
            negative.negative = true;
            addNumber(negative);
            if (w.leadingZeros)
                add(NumberValue::digitStringKey(w.value.whole));
            closeRun();
            return;
        }
        if (!w.versionParts.isEmpty()) {
            add(NumberValue::versionKey(w.versionParts));
        } else if (w.hour >= 0) {
            addTime(Whole(w.hour), Whole(w.minute), w.meridiem);
            if (w.minute == 0)
                addWhole(Whole(w.hour));
        } else if (w.denominator != 0) {
            addFraction(w.numerator, w.denominator);
            addWhole(w.numerator);
            addWhole(w.denominator);
        } else {
            addNumber(w.value);
            if (!w.value.fraction.isEmpty())
                add(NumberValue::versionKey({w.value.whole, w.value.fraction}));
            if (w.decade)
                addDecade(w.value.whole.size() <= 6 ? w.value.whole.toULongLong() : 0);
        }
        if (w.leadingZeros)
            add(NumberValue::digitStringKey(w.value.whole));
        for (const QString &group : w.groups)
            add(NumberValue::wholeRunKey(group));
        if (w.plain)
            m_run.append(Atom{w.value.whole, end});
        else
            closeRun();
    }

    Sign signBefore(qsizetype i) const
    {
        const QString &word = wordAt(m_tokens, i - 1);
        if (!oneOf(word, {"minus", "negative", "plus"}))
            return Sign::None;
        const bool afterNumber = i >= 2
            && (m_tokens.at(i - 2).kind == Token::Kind::Number
                || formsAt(m_tokens, i - 2).number.kind != Kind::None);
        // "plus or minus five" allows either sign.
        if (afterNumber || wordAt(m_tokens, i - 2) == QLatin1String("or"))
            return Sign::Operator;
        return word == QLatin1String("plus") ? Sign::Plus : Sign::Minus;
    }

    void addSigned(const Decimal &value, Sign sign)
    {
        Decimal v = value;
        v.negative = sign == Sign::Minus;
        addNumber(v);
        if (sign == Sign::Operator) {
            v.negative = true;
            addNumber(v);
        }
    }

    // Decimal digits spoken after "point", word by word: "oh eight", "zero five",
    // "twenty five".
    qsizetype decimalDigits(qsizetype i, QString &digits) const
    {
        for (; i < m_tokens.size(); ++i) {
            const NumberForms::NumberWord w = formsAt(m_tokens, i).number;
            if (w.ordinal || w.decade || (w.kind != Kind::Unit && w.kind != Kind::Teen && w.kind != Kind::Tens))
                break;
            const NumberForms::NumberWord unit = formsAt(m_tokens, i + 1).number;
            if (w.kind == Kind::Tens && unit.kind == Kind::Unit && unit.value != 0 && !unit.ordinal) {
                digits += NumberValue::wholeDigits(w.value + unit.value);
                ++i;
            } else {
                digits += NumberValue::wholeDigits(w.value);
            }
        }
        return i;
    }

    int scaleShiftAt(qsizetype i) const
    {
        if (wordAt(m_tokens, i) == QLatin1String("k"))
            return 3;
        const NumberForms::NumberWord &w = formsAt(m_tokens, i).number;
        if (w.kind != Kind::Scale || w.ordinal)
            return 0;
        int shift = 0;
        for (Whole s = w.value; s > 1; s /= 10)
            ++shift;
        return shift;
    }

    // "to the sixth", "to the power of minus three": the exponent after "to".
    std::optional<int> exponentAt(qsizetype &i) const
    {
        if (wordAt(m_tokens, i) != QLatin1String("to") || wordAt(m_tokens, i + 1) != QLatin1String("the"))
            return std::nullopt;
        qsizetype j = i + 2;
        if (wordAt(m_tokens, j) == QLatin1String("power") && wordAt(m_tokens, j + 1) == QLatin1String("of"))
            j += 2;
        return signedExponentAt(i, j);
    }

    std::optional<int> signedExponentAt(qsizetype &i, qsizetype j) const
    {
        int sign = 1;
        if (oneOf(wordAt(m_tokens, j), {"minus", "negative"})) {
            sign = -1;
            ++j;
        } else if (wordAt(m_tokens, j) == QLatin1String("plus")) {
            ++j;
        }
        const auto e = SpokenNumber::read(m_tokens, j);
        if (!e || !e->valid || e->value > 100)
            return std::nullopt;
        i = e->end;
        return sign * int(e->value);
    }

    // What follows a spoken number and makes it another value; returns the token
    // to go on from.
    qsizetype composeAfter(const SpokenNumber::Reading &r, Sign sign)
    {
        const Decimal value{false, NumberValue::wholeDigits(r.value), {}};
        qsizetype i = r.end;
        const QString &next = wordAt(m_tokens, i);

        if (next == QLatin1String("point")) {
            QStringList parts{value.whole};
            while (wordAt(m_tokens, i) == QLatin1String("point")) {
                QString digits;
                const qsizetype after = decimalDigits(i + 1, digits);
                if (digits.isEmpty())
                    break;
                parts.append(digits);
                i = after;
            }
            if (parts.size() == 2) {
                const Decimal decimal{false, parts.at(0), parts.at(1)};
                addSigned(decimal.shifted(scaleShiftAt(i)), sign);
                if (scaleShiftAt(i) != 0)
                    ++i;
                add(NumberValue::versionKey(parts));
            } else if (parts.size() > 2) {
                add(NumberValue::versionKey(parts));
            }
            return i;
        }
        if (const int shift = scaleShiftAt(i); shift != 0 && next == QLatin1String("k")) {
            addSigned(value.shifted(shift), sign);
            return i + 1;
        }
        if (next == QLatin1String("dozen")) {
            if (const auto dozens = NumberValue::times(r.value, 12))
                addWhole(*dozens);
            return i + 1;
        }
        if (next == QLatin1String("and") && oneOf(wordAt(m_tokens, i + 1), {"a", "an"})) {
            const Whole below = formsAt(m_tokens, i + 2).denominator;
            if (below != 0) {
                if (const auto whole = NumberValue::times(r.value, below))
                    addMixed(*whole + 1, below, i + 3);
                return i + 3;
            }
        }
        if (next == QLatin1String("and")) {
            if (const auto part = SpokenNumber::read(m_tokens, i + 1); part && part->valid && part->value < 100) {
                const Whole below = formsAt(m_tokens, part->end).denominator;
                const auto whole = NumberValue::times(r.value, below);
                if (below != 0 && whole && part->value < below) {
                    addMixed(*whole + part->value, below, part->end + 1);
                    return part->end + 1;
                }
            }
        }
        if (const Whole below = formsAt(m_tokens, i).denominator; below != 0 && !r.ordinal) {
            addFraction(r.value, below);
            return i + 1;
        }
        if (next == QLatin1String("oclock") || (r.lastKind == Kind::Hundred && r.value % 100 == 0 && r.value <= 2400)) {
            const Whole hour = next == QLatin1String("oclock") ? r.value : r.value / 100;
            const qsizetype after = next == QLatin1String("oclock") ? i + 1 : i;
            addTime(hour, 0, meridiemAt(m_tokens, after));
            if (next == QLatin1String("oclock"))
                return after;
        }
        if (r.value <= 59 && !r.ordinal) {
            qsizetype j = i;
            if (oneOf(wordAt(m_tokens, j), {"minute", "minutes"}))
                ++j;
            const QString &relation = wordAt(m_tokens, j);
            const bool past = oneOf(relation, {"past", "after"});
            const bool to = oneOf(relation, {"to", "before", "til", "till"}) && wordAt(m_tokens, j + 1) != QLatin1String("the");
            if (past || to) {
                if (const auto hour = SpokenNumber::read(m_tokens, j + 1); hour && hour->valid && hour->value >= 1 && hour->value <= 24) {
                    addClockRelation(r.value, past, hour->value, hour->end);
                    return j + 1; // the hour is a number of its own too
                }
            }
        }
        if (r.value == 10) {
            qsizetype j = i;
            if (const auto e = exponentAt(j)) {
                addPower(Decimal{false, QStringLiteral("1"), {}}, *e, sign);
                return j;
            }
        }
        if (next == QLatin1String("times") && wordAt(m_tokens, i + 1) == QLatin1String("ten")) {
            qsizetype j = i + 2;
            if (const auto e = exponentAt(j)) {
                addPower(value, *e, sign);
                return j;
            }
        }
        if (next == QLatin1String("e")) {
            qsizetype j = i;
            if (const auto e = signedExponentAt(j, i + 1)) {
                addPower(value, *e, sign);
                return j;
            }
        }
        if (oneOf(next, {"dollar", "dollars", "buck", "bucks", "euro", "euros", "pound", "pounds"})) {
            // "five dollars and twenty cents", "three dollars fifty": a price.
            qsizetype j = i + 1;
            if (wordAt(m_tokens, j) == QLatin1String("and"))
                ++j;
            if (const auto cents = SpokenNumber::read(m_tokens, j); cents && cents->valid && cents->value < 100
                && (cents->value >= 10 || oneOf(wordAt(m_tokens, cents->end), {"cent", "cents", "pence", "p"}))) {
                QString digits = NumberValue::wholeDigits(cents->value);
                if (digits.size() == 1)
                    digits.prepend(u'0');
                addNumber(Decimal{false, value.whole, digits});
            }
        }
        return i;
    }

    // A power of ten is also written 1×10⁻³ or 10^6: its mantissa, the ten and the
    // exponent count as said digits.
    void addPower(const Decimal &mantissa, int exponent, Sign sign)
    {
        addSigned(mantissa.shifted(exponent), sign);
        addDigits(QStringLiteral("10"));
        addDigits(NumberValue::withoutLeadingZeros(mantissa.whole + mantissa.fraction));
        addDigits(QString::number(std::abs(exponent)));
    }

    // The sixties are also written the 1960s.
    void addDecade(Whole decade)
    {
        add(NumberValue::decadeKey(decade));
        if (decade < 100) {
            addDigits(NumberValue::wholeDigits(1900 + decade));
            addDigits(NumberValue::wholeDigits(2000 + decade));
        }
    }

    void addMixed(Whole numerator, Whole denominator, qsizetype after)
    {
        addFraction(numerator, denominator);
        addDigits(NumberValue::wholeDigits(numerator % denominator));
        if (const int shift = scaleShiftAt(after); shift != 0) {
            if (const auto decimal = NumberValue::fractionDecimal(numerator, denominator))
                addNumber(decimal->shifted(shift));
        }
    }

    void addClockRelation(Whole minutes, bool past, Whole hour, qsizetype after)
    {
        const Meridiem meridiem = meridiemAt(m_tokens, after);
        if (past)
            addTime(hour, minutes, meridiem);
        else if (minutes > 0)
            addTime(hour == 1 ? 12 : hour - 1, 60 - minutes, meridiem);
    }

    // Fraction and clock words that stand before a number or alone: "half past
    // nine", "a quarter to six", "a half", "half a dozen", "an eighth".
    std::optional<qsizetype> readFractionWords(qsizetype i)
    {
        qsizetype j = i;
        const bool article = oneOf(wordAt(m_tokens, j), {"a", "an"});
        if (article)
            ++j;
        const QString &word = wordAt(m_tokens, j);
        if (word == QLatin1String("half") && wordAt(m_tokens, j + 1) == QLatin1String("a")
            && wordAt(m_tokens, j + 2) == QLatin1String("dozen")) {
            addWhole(6);
            return j + 3;
        }
        if (article && word == QLatin1String("dozen")) {
            addWhole(12);
            return j + 1;
        }
        const bool half = word == QLatin1String("half");
        const bool quarter = word == QLatin1String("quarter");
        if (half || quarter) {
            const QString &relation = wordAt(m_tokens, j + 1);
            const bool past = oneOf(relation, {"past", "after"});
            if (past || oneOf(relation, {"to", "before", "til", "till"})) {
                if (const auto hour = SpokenNumber::read(m_tokens, j + 2); hour && hour->valid && hour->value >= 1 && hour->value <= 24) {
                    addClockRelation(half ? 30 : 15, past, hour->value, hour->end);
                    return j + 2;
                }
            }
        }
        const Whole below = formsAt(m_tokens, j).denominator;
        // "half a cup" is a half as much as "a half cup".
        // "a year and a half", "an hour and a half".
        if (article && wordAt(m_tokens, j + 1) == QLatin1String("and") && oneOf(wordAt(m_tokens, j + 2), {"a", "an"})
            && wordAt(m_tokens, j + 3) == QLatin1String("half") && formsAt(m_tokens, j).number.kind == Kind::None) {
            addFraction(3, 2);
            return j + 4;
        }
        if (half && !article && oneOf(wordAt(m_tokens, j + 1), {"a", "an"})) {
            addFraction(1, 2);
            return j + 1;
        }
        if (article && below != 0) {
            addFraction(1, below);
            return j + 1;
        }
        return std::nullopt;
    }

    qsizetype step(qsizetype i)
    {
        const Token &token = m_tokens.at(i);
        if (token.kind == Token::Kind::Number) {
            if (m_wordsOnly) {
                closeRun();
                return i + 1;
            }
            readWritten(token.number(), i + 1, signBefore(i));
            // "2 1/2"
            if (token.number().plain && i + 1 < m_tokens.size() && m_tokens.at(i + 1).kind == Token::Kind::Number) {
                const Written &fraction = m_tokens.at(i + 1).number();
                if (fraction.denominator != 0 && fraction.numerator < fraction.denominator && token.number().value.whole.size() <= 9)
                    addFraction(token.number().value.whole.toULongLong() * fraction.denominator + fraction.numerator,
                                fraction.denominator);
            }
            return i + 1;
        }
        if (token.kind == Token::Kind::Symbol) {
            closeRun();
            return i + 1;
        }
        if (!token.forms->startsForm()) {
            closeRun();
            return i + 1;
        }
        const QString &word = token.text;
        if (oneOf(word, {"double", "triple"})) {
            const auto digit = SpokenNumber::read(m_tokens, i + 1);
            if (digit && digit->digitWord && digit->end == i + 2) {
                const QString d = NumberValue::wholeDigits(digit->value);
                m_run.append(Atom{d, i + 2});
                m_run.append(Atom{d, i + 2});
                if (word == QLatin1String("triple"))
                    m_run.append(Atom{d, i + 2});
                return i + 2;
            }
        }
        // "point five": a decimal with no whole part said.
        if (word == QLatin1String("point") && (i == 0 || m_tokens.at(i - 1).kind != Token::Kind::Number)) {
            QString digits;
            const qsizetype after = decimalDigits(i + 1, digits);
            if (!digits.isEmpty()) {
                closeRun();
                addSigned(Decimal{false, QStringLiteral("0"), digits}, signBefore(i));
                return after;
            }
        }
        if (word == QLatin1String("twice") || word == QLatin1String("thrice")) {
            closeRun();
            addWhole(word == QLatin1String("twice") ? 2 : 3);
            return i + 1;
        }
        if (word == QLatin1String("noon")) {
            closeRun();
            add(NumberValue::timeKey(12, 0, Meridiem::Pm));
            addWhole(12);
            return i + 1;
        }
        if (word == QLatin1String("midnight")) {
            closeRun();
            add(NumberValue::timeKey(12, 0, Meridiem::Am));
            add(NumberValue::timeKey(24, 0, Meridiem::None));
            addWhole(12);
            return i + 1;
        }
        if (const auto after = readFractionWords(i)) {
            closeRun();
            return *after;
        }
        if (const auto r = SpokenNumber::read(m_tokens, i)) {
            const Sign sign = signBefore(i);
            if (!r->valid) {
                closeRun();
                return r->end;
            }
            const bool decimal = wordAt(m_tokens, r->end) == QLatin1String("point")
                && SpokenNumber::read(m_tokens, r->end + 1).has_value();
            if (!decimal)
                addSigned(Decimal{false, NumberValue::wholeDigits(r->value), {}}, sign);
            if (r->decade) {
                addDecade(r->value);
                if (!m_run.isEmpty() && m_run.last().end == i && m_run.last().digits.size() == 2)
                    addDecade(m_run.last().digits.toULongLong() * 100 + r->value);
            }
            if (!decimal && (sign == Sign::None || sign == Sign::Operator))
                m_run.append(Atom{NumberValue::wholeDigits(r->value), r->end});
            else
                closeRun();
            const qsizetype next = composeAfter(*r, sign);
            if (next != r->end)
                closeRun();
            return next;
        }
        // "and" keeps numbers spoken one after another together ("five and six").
        if (!(word == QLatin1String("and") && !m_run.isEmpty() && m_run.last().end == i))
            closeRun();
        return i + 1;
    }

    // The words of the transcript, and the value words among them.
    void readWords()
    {
        bool afterNumber = false;
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            const Token &token = m_tokens.at(i);
            if (token.kind == Token::Kind::Number) {
                afterNumber = true;
                continue;
            }
            QString id;
            if (token.kind == Token::Kind::Symbol) {
                id = NumberForms::currencySymbol(token.text.at(0));
                if (id.isEmpty())
                    id = NumberForms::valueWord(token.text, true);
            } else {
                if (token.forms->startsForm())
                    m_said.words.insert(token.text);
                if (oneOf(token.text, {"cent", "cents"}) && wordAt(m_tokens, i - 1) == QLatin1String("per"))
                    id = QStringLiteral("%");
                else
                    // A symbol of three letters or more ("mins", "hrs") is no common word.
                    id = (afterNumber || token.text.size() >= 3) && !token.forms->symbol.isEmpty() ? token.forms->symbol
                                                                                                   : token.forms->name;
            }
            if (!id.isEmpty())
                m_said.valueWords.insert(id);
            afterNumber = token.kind == Token::Kind::Word && token.forms->number.kind != Kind::None;
        }
    }

    const QList<Token> &m_tokens;
    bool m_wordsOnly = false;
    Said m_said;
    QList<Atom> m_run;
};

} // namespace

Said said(const QString &transcript)
{
    return SaidValues::read(NumberTokens::tokens(transcript), false);
}

} // namespace ChangedNumberGuard

namespace SaidValues {

ChangedNumberGuard::Said read(const QList<NumberTokens::Token> &tokens, bool wordsOnly)
{
    return ChangedNumberGuard::Reader(tokens, wordsOnly).read();
}

} // namespace SaidValues
