// Reading the transcript into the values it composes.

#include "changednumberguard.h"
#include "datereader.h"
#include "saidvalues.h"
#include "numberforms.h"
#include "numbertokens.h"
#include "spokennumber.h"
#include "valuewords.h"

#include <QList>

#include <algorithm>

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
    // "seven fifteen a m": the recogniser's letters.
    if ((word == QLatin1String("a") || word == QLatin1String("p")) && wordAt(tokens, i + 1) == QLatin1String("m"))
        return word == QLatin1String("a") ? Meridiem::Am : Meridiem::Pm;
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
    qsizetype first;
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
        readDates();
        for (QList<Span> &spans : m_said.places)
            std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) {
                return a.first != b.first ? a.first < b.first : a.end < b.end;
            });
        std::stable_sort(m_said.atoms.begin(), m_said.atoms.end(),
                         [](const SaidAtom &a, const SaidAtom &b) { return a.span.first < b.span.first; });
        return std::move(m_said);
    }

private:
    // The tokens the values added next are said by.
    void at(qsizetype first, qsizetype end)
    {
        m_span = Span{int(first), int(end)};
    }

    // "One" after a determiner is a pronoun ("no one", "the red one", "which one"),
    // which a cleanup may rephrase.
    bool pronoun(qsizetype i) const
    {
        if (wordAt(m_tokens, i) != QLatin1String("one") || i == 0 || m_tokens.at(i - 1).kind != Token::Kind::Word)
            return false;
        // Most words before such a "one" are in no table and carry no text: any
        // word but a number word or "a" counts ("the big one", "no one").
        const NumberForms::WordForms &before = *m_tokens.at(i - 1).forms;
        return before.number.kind == Kind::None && wordAt(m_tokens, i - 1) != QLatin1String("a")
            && !oneOf(wordAt(m_tokens, i - 1), {"and", "minus", "plus", "negative", "point", "dot", "of", "to", "at", "in", "per"})
            && SpokenNumber::formsAt(m_tokens, i + 1).number.kind == Kind::None
            && m_tokens.value(i + 1).kind != Token::Kind::Number;
    }

    // A value the answer has to keep.
    void atom(qsizetype first, qsizetype end, const QString &key, bool soft = false)
    {
        if (!m_wordsOnly)
            m_said.atoms.append(SaidAtom{Span{int(first), int(end)}, key, soft});
    }

    void add(const QString &key)
    {
        // A key seen before has its digit runs already: one look-up for it.
        if (!m_wordsOnly) {
            QList<Span> &spans = m_said.places[key];
            spans.append(m_span);
            if (spans.size() > 1)
                return;
        } else if (m_said.values.contains(key)) {
            return;
        }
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
        // Most words close no run.
        if (m_run.isEmpty())
            return;
        for (qsizetype i = 0; i < m_run.size(); ++i) {
            QString joined;
            for (qsizetype j = i; j < m_run.size() && joined.size() < longestJoin; ++j) {
                joined += m_run.at(j).digits;
                at(m_run.at(i).first, m_run.at(j).end);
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
            at(m_run.at(i).first, m_run.at(last).end);
            addTime(hour.toUInt(), minutes.toUInt(), meridiem);
            // "nine ninety nine dollars" is a price, but "nineteen eighty four" no decimal.
            const QString &unit = formsAt(m_tokens, m_run.at(last).end).name;
            if (minutes.toUInt() <= 59 || unit == u"$" || unit == u"€" || unit == u"pound")
                addNumber(Decimal{false, hour, minutes});
        }
        if (!m_run.isEmpty() && m_run.last().digits.size() <= 2) {
            const Meridiem meridiem = meridiemAt(m_tokens, m_run.last().end);
            at(m_run.last().first, m_run.last().end);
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
            m_run.append(Atom{w.value.whole, end - 1, end});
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
        return SaidValues::decimalDigits(m_tokens, i, digits);
    }

    int scaleShiftAt(qsizetype i) const
    {
        return SpokenNumber::scaleShiftAt(m_tokens, i);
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
    qsizetype composeAfter(const SpokenNumber::Reading &r, Sign sign, qsizetype from)
    {
        const Decimal value{false, NumberValue::wholeDigits(r.value), {}};
        qsizetype i = r.end;
        const QString &next = wordAt(m_tokens, i);
        // A lone "oh" is most often an exclamation: it starts a decimal ("oh point
        // five") and nothing else.
        if (r.digitWord && wordAt(m_tokens, r.first) == QLatin1String("oh") && next != QLatin1String("point"))
            return r.end;

        // A point after a pause or an ordinal starts no decimal of this number.
        if ((next == QLatin1String("point") || next == QLatin1String("dot")) && !r.ordinal && !m_tokens.at(i).pause) {
            // "ten dot zero dot zero dot one" is an address; "two dot five" no decimal.
            QStringList parts{value.whole};
            qsizetype j = i;
            while (wordAt(m_tokens, j) == QLatin1String("point") || wordAt(m_tokens, j) == QLatin1String("dot")) {
                QString digits;
                const qsizetype after = decimalDigits(j + 1, digits);
                if (digits.isEmpty())
                    break;
                parts.append(digits);
                j = after;
            }
            m_valueChanged = parts.size() >= 2;
            if (parts.size() == 2 && next == QLatin1String("point")) {
                i = j;
                const Decimal decimal{false, parts.at(0), parts.at(1)};
                const int shift = scaleShiftAt(i);
                if (shift != 0)
                    ++i;
                at(from, i);
                addSigned(decimal.shifted(shift), sign);
                add(NumberValue::versionKey(parts));
                return i;
            }
            if (parts.size() > 2) {
                at(from, j);
                add(NumberValue::versionKey(parts));
                return j;
            }
            return r.end;
        }
        if (const Whole multiple = SpokenNumber::multipleAt(m_tokens, i);
            multiple != 0 && !r.ordinal && !(next == QLatin1String("k") && r.lastKind == Kind::Scale)) {
            m_valueChanged = true;
            at(from, i + 1);
            if (const auto value = NumberValue::times(r.value, multiple))
                addWhole(*value);
            return i + 1;
        }
        // "a million and a half" is 1.5 million.
        if (next == QLatin1String("and") && r.lastKind == Kind::Scale && oneOf(wordAt(m_tokens, i + 1), {"a", "an"})
            && wordAt(m_tokens, i + 2) == QLatin1String("half")) {
            m_valueChanged = true;
            at(from, i + 3);
            addWhole(r.value + r.value / 2);
            // also written 1.5 million
            addDigits(NumberValue::wholeDigits(r.value / formsAt(m_tokens, r.end - 1).number.value));
            addDigits(QStringLiteral("5"));
            return i + 3;
        }
        // "seventy five cents" is also $0.75.
        if (oneOf(next, {"cent", "cents", "pence", "p"}) && r.value < 100 && !r.ordinal && wordAt(m_tokens, i - 1) != QLatin1String("per")) {
            QString digits = NumberValue::wholeDigits(r.value);
            if (digits.size() == 1)
                digits.prepend(u'0');
            at(from, i + 1);
            addNumber(Decimal{false, QStringLiteral("0"), digits});
            at(from, r.end);
        }
        // "four to five hundred" is 400 to 500.
        if (oneOf(next, {"to", "or"}) && !r.ordinal
            && (r.lastKind == Kind::Unit || r.lastKind == Kind::Teen || r.lastKind == Kind::Tens)) {
            if (const auto upper = SpokenNumber::read(m_tokens, i + 1);
                upper && upper->valid && (upper->lastKind == Kind::Hundred || upper->lastKind == Kind::Scale)) {
                const Whole scale = formsAt(m_tokens, upper->end - 1).number.value;
                if (const auto lower = NumberValue::times(r.value, scale); lower && scale > 1) {
                    at(from, r.end);
                    addWhole(*lower);
                }
            }
        }
        at(from, r.end);
        // An ordinal takes no fraction after it: "the ninth and a fifth" is two values.
        if (next == QLatin1String("and") && !r.ordinal && oneOf(wordAt(m_tokens, i + 1), {"a", "an"})) {
            const Whole below = SpokenNumber::denominatorAt(m_tokens, i + 2);
            if (below != 0) {
                at(from, i + 3);
                m_valueChanged = true;
                m_continuing.insert(i + 2);
                if (const auto whole = NumberValue::times(r.value, below))
                    return addMixed(*whole + 1, below, i + 3);
                return i + 3;
            }
        }
        if (next == QLatin1String("and") && !r.ordinal) {
            if (const auto part = SpokenNumber::read(m_tokens, i + 1); part && part->valid && part->value < 100) {
                const Whole below = SpokenNumber::denominatorAt(m_tokens, part->end);
                const auto whole = NumberValue::times(r.value, below);
                if (below != 0 && whole && part->value < below) {
                    at(from, part->end + 1);
                    m_valueChanged = true;
                    m_continuing.insert(part->end);
                    return addMixed(*whole + part->value, below, part->end + 1);
                }
            }
        }
        if (const Whole below = SpokenNumber::fractionAfter(m_tokens, r); below != 0) {
            m_valueChanged = true;
            m_continuing.insert(i);
            at(from, i + 1);
            addFraction(r.value, below);
            return i + 1;
        }
        if (next == QLatin1String("oclock") || (r.lastKind == Kind::Hundred && r.value % 100 == 0 && r.value <= 2400)) {
            const Whole hour = next == QLatin1String("oclock") ? r.value : r.value / 100;
            const qsizetype after = next == QLatin1String("oclock") ? i + 1 : i;
            // "oh nine hundred" is 09:00, its "oh" included.
            at(wordAt(m_tokens, from - 1) == QLatin1String("oh") && !m_tokens.at(from).pause ? from - 1 : from, after);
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
                    at(from, hour->end);
                    addClockRelation(r.value, past, hour->value, hour->end);
                    return j + 1; // the hour is a number of its own too
                }
                if (addMidnightRelation(from, r.value, past, j + 1))
                    return j + 1;
            }
        }
        if (r.value == 10) {
            qsizetype j = i;
            if (const auto e = exponentAt(j)) {
                at(from, j);
                m_valueChanged = true;
                addPower(Decimal{false, QStringLiteral("1"), {}}, *e, sign);
                return j;
            }
        }
        if (next == QLatin1String("times") && wordAt(m_tokens, i + 1) == QLatin1String("ten")) {
            qsizetype j = i + 2;
            if (const auto e = exponentAt(j)) {
                at(from, j);
                m_valueChanged = true;
                addPower(value, *e, sign);
                return j;
            }
        }
        if (next == QLatin1String("e")) {
            qsizetype j = i;
            if (const auto e = signedExponentAt(j, i + 1)) {
                at(from, j);
                m_valueChanged = true;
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
                // The span takes the "cents" too: $5.20 has no unit of its own after it.
                at(from, oneOf(wordAt(m_tokens, cents->end), {"cent", "cents", "pence", "p"}) ? cents->end + 1 : cents->end);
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

    // "two and a half", and "two and a half million"; returns the token after it.
    qsizetype addMixed(Whole numerator, Whole denominator, qsizetype after)
    {
        addFraction(numerator, denominator);
        addDigits(NumberValue::wholeDigits(numerator % denominator));
        if (const int shift = SpokenNumber::mixedScaleShiftAt(m_tokens, after); shift != 0) {
            m_span.end = int(after + 1);
            if (const auto decimal = NumberValue::fractionDecimal(numerator, denominator))
                addNumber(decimal->shifted(shift));
            return after + 1;
        }
        return after;
    }

    // "five past midnight" is 12:05 a.m. or 00:05; "ten to noon" is 11:50 a.m.
    bool addMidnightRelation(qsizetype from, Whole minutes, bool past, qsizetype i)
    {
        const QString &word = wordAt(m_tokens, i);
        if ((word != QLatin1String("midnight") && word != QLatin1String("noon")) || minutes == 0 || minutes > 59)
            return false;
        at(from, i + 1);
        const bool noon = word == QLatin1String("noon");
        if (past) {
            addTime(12, minutes, noon ? Meridiem::Pm : Meridiem::Am);
            addTime(noon ? 12 : 0, minutes, Meridiem::None);
        } else {
            addTime(11, 60 - minutes, noon ? Meridiem::Am : Meridiem::Pm);
            addTime(noon ? 11 : 23, 60 - minutes, Meridiem::None);
        }
        return true;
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
        // A value of a phrase of words, kept as a whole.
        const auto phrase = [this, i](qsizetype end, const QString &key) {
            at(i, end);
            add(key);
            atom(i, end, key);
            return end;
        };
        if (word == QLatin1String("half") && wordAt(m_tokens, j + 1) == QLatin1String("a")
            && wordAt(m_tokens, j + 2) == QLatin1String("dozen"))
            return phrase(j + 3, NumberValue::numberKey(Whole(6)));
        if (article && word == QLatin1String("dozen"))
            return phrase(j + 1, NumberValue::numberKey(Whole(12)));
        if (article && word == QLatin1String("score"))
            return phrase(j + 1, NumberValue::numberKey(Whole(20)));
        if (article && word == QLatin1String("grand"))
            return phrase(j + 1, NumberValue::numberKey(Whole(1000)));
        // "a dollar fifty" is 1.50, "a pound" 1.
        if (article && oneOf(word, {"dollar", "buck", "euro", "pound", "quid"})) {
            if (const auto cents = SpokenNumber::read(m_tokens, j + 1); cents && cents->valid && !cents->ordinal
                && cents->value >= 10 && cents->value < 100) {
                const Decimal price{false, QStringLiteral("1"), NumberValue::wholeDigits(cents->value)};
                return phrase(cents->end, NumberValue::numberKey(price));
            }
            return phrase(j + 1, NumberValue::numberKey(Whole(1)));
        }
        // "a couple of days", "couple of minutes"
        if (word == QLatin1String("couple") && (article || wordAt(m_tokens, j + 1) == QLatin1String("of")))
            return phrase(j + 1, NumberValue::numberKey(Whole(2)));
        const bool half = word == QLatin1String("half");
        const bool quarter = word == QLatin1String("quarter");
        if (half || quarter) {
            const QString &relation = wordAt(m_tokens, j + 1);
            const bool past = oneOf(relation, {"past", "after"});
            if (past || oneOf(relation, {"to", "before", "til", "till"})) {
                if (const auto hour = SpokenNumber::read(m_tokens, j + 2); hour && hour->valid && hour->value >= 1 && hour->value <= 24) {
                    at(i, hour->end);
                    addClockRelation(half ? 30 : 15, past, hour->value, hour->end);
                    // The words before the hour are kept with it or in the time.
                    atom(i, j + 2, QStringLiteral("c:"));
                    return j + 2;
                }
                if (addMidnightRelation(i, half ? 30 : 15, past, j + 2)) {
                    atom(i, j + 3, QStringLiteral("c:"));
                    return j + 3;
                }
            }
            // "half six": half past six, as said in Britain.
            if (half && !article) {
                if (const auto hour = SpokenNumber::read(m_tokens, j + 1);
                    hour && hour->valid && !hour->ordinal && hour->value >= 1 && hour->value <= 12 && hour->end == j + 2
                    && formsAt(m_tokens, j + 2).denominator == 0 && formsAt(m_tokens, j + 2).number.kind == Kind::None) {
                    at(i, hour->end);
                    addTime(hour->value, 30, meridiemAt(m_tokens, hour->end));
                }
            }
        }
        const Whole below = SpokenNumber::denominatorAt(m_tokens, j);
        // "half a cup" is a half as much as "a half cup".
        // "a year and a half", "an hour and a half".
        if (article && wordAt(m_tokens, j + 1) == QLatin1String("and") && oneOf(wordAt(m_tokens, j + 2), {"a", "an"})
            && wordAt(m_tokens, j + 3) == QLatin1String("half") && formsAt(m_tokens, j).number.kind == Kind::None) {
            at(i, j + 4);
            addFraction(3, 2);
            atom(i, j + 4, QStringLiteral("f:3/2"));
            return j + 4;
        }
        if (half && !article && oneOf(wordAt(m_tokens, j + 1), {"a", "an"})) {
            at(i, j + 1);
            addFraction(1, 2);
            return j + 1;
        }
        if (article && below != 0) {
            m_continuing.insert(j);
            at(i, j + 1);
            addFraction(1, below);
            atom(i, j + 1, QStringLiteral("f:1/") + NumberValue::wholeDigits(below));
            return j + 1;
        }
        return std::nullopt;
    }

    qsizetype step(qsizetype i)
    {
        const Token &token = m_tokens.at(i);
        // Numbers on either side of a pause the writer marked are never joined.
        if (token.pause)
            closeRun();
        if (token.kind == Token::Kind::Number) {
            if (m_wordsOnly) {
                closeRun();
                return i + 1;
            }
            const Sign sign = signBefore(i);
            const Written &w = token.number();
            const qsizetype from = sign == Sign::Minus || sign == Sign::Plus ? i - 1 : i;
            // "2027-03-14", "14/03": a date written in digits, besides its numbers.
            if (const auto date = DateReader::readDigits(m_tokens, i)) {
                at(i, date->end);
                for (const QString &key : date->keys)
                    add(key);
            }
            at(from, i + 1);
            readWritten(w, i + 1, sign);
            qsizetype end = i + 1;
            // "2 1/2"
            if (w.plain && i + 1 < m_tokens.size() && m_tokens.at(i + 1).kind == Token::Kind::Number) {
                const Written &fraction = m_tokens.at(i + 1).number();
                if (fraction.denominator != 0 && fraction.numerator < fraction.denominator && w.value.whole.size() <= 9) {
                    at(from, i + 2);
                    addFraction(w.value.whole.toULongLong() * fraction.denominator + fraction.numerator, fraction.denominator);
                }
            }
            // "3 dozen", "5 grand"
            if (const Whole multiple = SpokenNumber::multipleAt(m_tokens, i + 1); multiple != 0 && w.plain && w.value.whole.size() <= 9) {
                at(from, i + 2);
                if (const auto value = NumberValue::times(w.value.whole.toULongLong(), multiple))
                    addWhole(*value);
                end = i + 2;
            }
            if (!(w.value.isZero() && !w.leadingZeros) || w.hour >= 0)
                // A plus changes no value: the number alone is what must be kept.
                atom(sign == Sign::Plus ? i : from, end, NumberValue::numberKey(w.value));
            if (end != i + 1) {
                closeRun();
                return end;
            }
            return i + 1;
        }
        if (token.kind == Token::Kind::Symbol) {
            closeRun();
            return i + 1;
        }
        if (token.forms->month != 0 || token.forms->weekday != 0) {
            closeRun();
            at(i, i + 1);
            const QString key = token.forms->month != 0 ? QStringLiteral("mo:") + QString::number(token.forms->month)
                                                        : QStringLiteral("wd:") + QString::number(token.forms->weekday);
            add(key);
            // A month outside a date may be the verb or a word of a name; the
            // dates read at the end make the months in them values to keep.
            atom(i, i + 1, key, token.forms->month != 0);
            return i + 1;
        }
        if (!token.forms->startsForm()) {
            closeRun();
            return i + 1;
        }
        const QString &word = token.text;
        if (oneOf(word, {"double", "triple"})) {
            const auto digit = SpokenNumber::read(m_tokens, i + 1);
            // "double three quarters" is no 33: the digit starts a fraction.
            if (digit && digit->digitWord && digit->end == i + 2 && formsAt(m_tokens, i + 2).denominator == 0
                && SpokenNumber::multipleAt(m_tokens, i + 2) == 0) {
                const QString d = NumberValue::wholeDigits(digit->value);
                m_run.append(Atom{d, i, i + 2});
                m_run.append(Atom{d, i, i + 2});
                if (word == QLatin1String("triple"))
                    m_run.append(Atom{d, i, i + 2});
                atom(i, i + 2, NumberValue::numberKey(digit->value));
                return i + 2;
            }
        }
        // "point five": a decimal with no whole part said.
        if (word == QLatin1String("point") && (i == 0 || m_tokens.at(i - 1).kind != Token::Kind::Number)) {
            QString digits;
            const qsizetype after = decimalDigits(i + 1, digits);
            if (!digits.isEmpty()) {
                closeRun();
                const Sign sign = signBefore(i);
                const qsizetype from = sign == Sign::Minus || sign == Sign::Plus ? i - 1 : i;
                at(from, after);
                addSigned(Decimal{false, QStringLiteral("0"), digits}, sign);
                atom(from, after, NumberValue::numberKey(Decimal{false, QStringLiteral("0"), digits}));
                return after;
            }
        }
        if (oneOf(word, {"twice", "thrice", "once"})) {
            closeRun();
            at(i, i + 1);
            const Whole times = word == QLatin1String("twice") ? 2 : word == QLatin1String("thrice") ? 3 : 1;
            addWhole(times);
            // "once you are done" is a conjunction far more often than a count.
            atom(i, i + 1, NumberValue::numberKey(times), times == 1);
            return i + 1;
        }
        if (word == QLatin1String("both")) {
            closeRun();
            at(i, i + 1);
            addWhole(2);
            atom(i, i + 1, NumberValue::numberKey(Whole(2)), true);
            return i + 1;
        }
        if (word == QLatin1String("noon")) {
            closeRun();
            at(i, i + 1);
            add(NumberValue::timeKey(12, 0, Meridiem::Pm));
            addWhole(12);
            atom(i, i + 1, NumberValue::timeKey(12, 0, Meridiem::Pm));
            return i + 1;
        }
        if (word == QLatin1String("midnight")) {
            closeRun();
            at(i, i + 1);
            add(NumberValue::timeKey(12, 0, Meridiem::Am));
            add(NumberValue::timeKey(24, 0, Meridiem::None));
            add(NumberValue::timeKey(0, 0, Meridiem::None));
            addWhole(12);
            atom(i, i + 1, NumberValue::timeKey(12, 0, Meridiem::Am));
            return i + 1;
        }
        if (const auto after = readFractionWords(i)) {
            closeRun();
            return *after;
        }
        if (const auto r = SpokenNumber::read(m_tokens, i)) {
            for (qsizetype k = i + 1; k < r->end; ++k)
                m_continuing.insert(k);
            const Sign sign = signBefore(i);
            if (!r->valid) {
                closeRun();
                return r->end;
            }
            const qsizetype from = sign == Sign::Minus || sign == Sign::Plus ? i - 1 : i;
            const QString &following = wordAt(m_tokens, r->end);
            // "two point five" says 2.5 and not 2; "ten dot zero dot zero dot one"
            // says 10 as well as the address.
            QString decimalPart;
            const bool decimal = following == QLatin1String("point") && !r->ordinal && !m_tokens.at(r->end).pause
                && SaidValues::decimalDigits(m_tokens, r->end + 1, decimalPart) > r->end + 1;
            // "three dozen", "eight k": the multiple is the value said, and the
            // number alone is not.
            const bool multiplied = !r->ordinal
                && SpokenNumber::multipleAt(m_tokens, r->end) != 0 && !(following == QLatin1String("k") && r->lastKind == Kind::Scale);
            at(from, r->end);
            if (!decimal && !multiplied)
                addSigned(Decimal{false, NumberValue::wholeDigits(r->value), {}}, sign);
            if (r->decade) {
                addDecade(r->value);
                if (!m_run.isEmpty() && m_run.last().end == i && m_run.last().digits.size() == 2) {
                    at(m_run.last().first, r->end);
                    addDecade(m_run.last().digits.toULongLong() * 100 + r->value);
                    at(from, r->end);
                }
            }
            const bool loneOh = r->digitWord && word == QLatin1String("oh") && (m_run.isEmpty() || m_run.last().end != i)
                && SpokenNumber::read(m_tokens, r->end) == std::nullopt;
            if (!decimal && !multiplied && sign != Sign::Minus)
                m_run.append(Atom{NumberValue::wholeDigits(r->value), from, r->end});
            else
                closeRun();
            m_valueChanged = false;
            const qsizetype next = composeAfter(*r, sign, from);
            // "Oh" alone is an exclamation far more often than a zero, and "second"
            // a unit of time ("wait a second", "per second") as often as an ordinal.
            // Words that change the value ("dozen", "point five", "and a half") are
            // part of it; those that only place it ("o'clock", "to six") are not.
            atom(sign == Sign::Plus ? i : from, m_valueChanged ? next : r->end, NumberValue::numberKey(r->value),
                 loneOh || (r->end == i + 1 && (word == QLatin1String("second") || pronoun(i))));
            if (next != r->end)
                closeRun();
            return next;
        }
        // "and" keeps numbers spoken one after another together ("five and six").
        if (!(word == QLatin1String("and") && !m_run.isEmpty() && m_run.last().end == i))
            closeRun();
        return i + 1;
    }

    // Dates: a day next to a month, in either order, with a year after it: "the
    // ninth of may", "may ninth twenty twenty seven", "14 March 2027". Read once the
    // values are in, so that a month in a date is kept like any other value.
    void readDates()
    {
        if (m_wordsOnly)
            return;
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            // A date in digits is one value: its last part is no day of a month word
            // after it ("2024-03-04 march 1"), as the answer reads it too.
            if (const auto digits = DateReader::readDigits(m_tokens, i)) {
                i = digits->end - 1;
                continue;
            }
            if (const auto date = DateReader::read(m_tokens, i)) {
                // A word a fraction or a number took is not also the day of a date:
                // "one third of march two" is a third and the second of March, and
                // "a million three march one" a number and the first of March, as the
                // answer reads them too. The month of "one fifth of march" is still
                // said, once.
                if (m_continuing.contains(date->first)) {
                    if (!DateReader::read(m_tokens, date->monthToken))
                        atom(date->monthToken, date->monthToken + 1, QStringLiteral("mo:") + QString::number(date->month));
                    continue;
                }
                at(date->first, date->dayMonthEnd);
                add(date->key());
                at(date->first, date->end);
                if (date->year != 0)
                    add(date->yearKey());
                // The month word of a date is a value to keep.
                atom(date->monthToken, date->monthToken + 1, QStringLiteral("mo:") + QString::number(date->month));
                i = date->end - 1;
            }
        }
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
            if (token.kind == Token::Kind::Word && token.forms->startsForm())
                m_said.words.insert(token.text);
            if (token.kind == Token::Kind::Symbol && !m_wordsOnly) {
                if (const QString currency = NumberForms::currencySymbol(token.text.at(0)); !currency.isEmpty())
                    m_said.currencyAt.insert(int(i), currency);
            }
            // A symbol of three letters or more ("mins", "hrs") is no common word.
            if (const auto found = ValueWords::at(m_tokens, i, afterNumber, true)) {
                m_said.valueWords.insert(found->id);
                if (!m_wordsOnly && afterNumber)
                    m_said.unitAt.insert(int(i), found->id);
                // A rate or square said also sources its parts: "km" of "kilometres an hour".
                for (const QString &part : found->parts)
                    m_said.valueWords.insert(part);
                for (qsizetype k = i + 1; k < found->end; ++k) {
                    if (m_tokens.at(k).kind == Token::Kind::Word && m_tokens.at(k).forms->startsForm())
                        m_said.words.insert(m_tokens.at(k).text);
                }
                i = found->end - 1;
                afterNumber = false;
                continue;
            }
            afterNumber = token.kind == Token::Kind::Word && token.forms->number.kind != Kind::None;
        }
    }

    const QList<Token> &m_tokens;
    bool m_wordsOnly = false;
    Said m_said;
    Span m_span;
    bool m_valueChanged = false; // the words after a number made it another value
    // The words that go on with a value begun before them: the later words of a
    // spoken number, the word a fraction takes as its denominator. No date starts
    // at one, as none does in the answer, which reads value after value.
    QSet<qsizetype> m_continuing;
    QList<Atom> m_run;
};

} // namespace

Said said(const QString &transcript)
{
    const QList<Token> tokens = NumberTokens::tokens(transcript);
    Said s = SaidValues::read(tokens, false);
    s.text = transcript;
    s.tokenText.reserve(tokens.size());
    s.tokenWords.reserve(tokens.size());
    for (const Token &token : tokens) {
        s.tokenText.append({token.start, token.end});
        s.tokenWords.append(token.kind == Token::Kind::Number ? QStringLiteral("#") : token.text);
    }
    return s;
}

QString Said::show(const Span &span) const
{
    if (span.first < 0 || span.end > tokenText.size() || span.first >= span.end)
        return {};
    const int start = tokenText.at(span.first).first;
    return text.mid(start, tokenText.at(span.end - 1).second - start);
}

} // namespace ChangedNumberGuard

namespace SaidValues {

qsizetype decimalDigits(const QList<NumberTokens::Token> &tokens, qsizetype i, QString &digits)
{
    for (; i < tokens.size() && !tokens.at(i).pause; ++i) {
        const NumberForms::NumberWord w = SpokenNumber::formsAt(tokens, i).number;
        if (w.ordinal || w.decade || (w.kind != NumberForms::Kind::Unit && w.kind != NumberForms::Kind::Teen && w.kind != NumberForms::Kind::Tens))
            break;
        const NumberForms::NumberWord unit = SpokenNumber::formsAt(tokens, i + 1).number;
        if (w.kind == NumberForms::Kind::Tens && unit.kind == NumberForms::Kind::Unit && unit.value != 0 && !unit.ordinal) {
            digits += NumberValue::wholeDigits(w.value + unit.value);
            ++i;
        } else {
            digits += NumberValue::wholeDigits(w.value);
        }
    }
    return i;
}

ChangedNumberGuard::Said read(const QList<NumberTokens::Token> &tokens, bool wordsOnly)
{
    return ChangedNumberGuard::Reader(tokens, wordsOnly).read();
}

} // namespace SaidValues
