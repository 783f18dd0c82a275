/*
 * Reads spoken English numbers from a token list and answers questions about the words around a
 * reading: multiples, clock relations, denominators and scale shifts. read walks forward from one
 * token, keeping `current`, the group below the last scale word, and `sum`, the groups already
 * scaled. It stops at the first word that continues cannot attach. wordAt and formsAt return an
 * empty word for any index out of range, so the helpers may probe i + 1 or i + 2 with no bounds
 * checks. fractionFollows combines fractionAfter, denominatorAt and a second read.
 */
#include "spokennumber.h"

namespace SpokenNumber {

namespace {

using NumberForms::Kind;
using NumberForms::NumberWord;
using NumberValue::Whole;

// The number word at token i; "a" counts as one before "hundred" or a scale word.
NumberWord numberWordAt(const QList<NumberTokens::Token> &tokens, qsizetype i)
{
    // A lone "a" (or "a" before any other word) is no number word, so "a dozen" does not start a
    // number here.
    if (wordAt(tokens, i) == QLatin1String("a")) {
        const Kind next = formsAt(tokens, i + 1).number.kind;
        if (next == Kind::Hundred || next == Kind::Scale)
            return {Kind::Unit, 1};
        return {};
    }
    return formsAt(tokens, i).number;
}

// Whether a word of this kind goes on with a number whose last word was of kind last.
bool continues(Kind last, Kind next)
{
    // A unit ends the number after a unit or a teen ("two five" is two numbers) but goes on after
    // a tens word ("twenty five"). Hundred and scale words attach to anything, so "hundred
    // thousand" is one number.
    switch (next) {
    case Kind::Unit:
        return last != Kind::Unit && last != Kind::Teen;
    case Kind::Teen:
    case Kind::Tens:
        return last != Kind::Unit && last != Kind::Teen && last != Kind::Tens;
    case Kind::Hundred:
    case Kind::Scale:
        return true;
    case Kind::None:
        return false;
    }
    return false;
}

} // namespace

NumberValue::Whole multipleAt(const QList<NumberTokens::Token> &tokens, qsizetype i)
{
    // "8 k9": the next token is attached, so "k" is part of another word and makes no multiple.
    if (i < 0 || i >= tokens.size() || tokens.at(i).pause || (i + 1 < tokens.size() && tokens.at(i + 1).attached))
        return 0;
    const QString &word = wordAt(tokens, i);
    if (word == QLatin1String("dozen"))
        return 12;
    if (word == QLatin1String("score"))
        return 20;
    if (word == QLatin1String("grand") || word == QLatin1String("k"))
        return 1000;
    return 0;
}

bool clockRelationAt(const QList<NumberTokens::Token> &tokens, qsizetype i)
{
    const QString &relation = wordAt(tokens, i);
    if (relation != QLatin1String("past") && relation != QLatin1String("to") && relation != QLatin1String("after")
        && relation != QLatin1String("before") && relation != QLatin1String("til") && relation != QLatin1String("till"))
        return false;
    const QString &hour = wordAt(tokens, i + 1);
    if (hour == QLatin1String("midnight") || hour == QLatin1String("noon"))
        return true;
    const auto r = read(tokens, i + 1);
    // The hour is read as a whole number and must lie from 1 to 24, so "to twelve" counts and "to
    // thirty" does not.
    return r && r->valid && r->value >= 1 && r->value <= 24;
}

NumberValue::Whole denominatorAt(const QList<NumberTokens::Token> &tokens, qsizetype i)
{
    if (i < 0 || i >= tokens.size() || tokens.at(i).pause)
        return 0;
    return tokens.at(i).forms->denominator;
}

NumberValue::Whole fractionAfter(const QList<NumberTokens::Token> &tokens, const Reading &r)
{
    if (r.ordinal || clockRelationAt(tokens, r.end + 1))
        return 0;
    return denominatorAt(tokens, r.end);
}

int scaleShiftAt(const QList<NumberTokens::Token> &tokens, qsizetype i)
{
    if (wordAt(tokens, i) == QLatin1String("k"))
        return 3;
    const NumberWord &w = formsAt(tokens, i).number;
    if (w.kind != Kind::Scale || w.ordinal)
        return 0;
    int shift = 0;
    // Counts the factors of ten: for 1000000 the loop runs while s is 1000000, 100000, down to 10,
    // which is 6 steps.
    for (Whole s = w.value; s > 1; s /= 10)
        ++shift;
    return shift;
}

int mixedScaleShiftAt(const QList<NumberTokens::Token> &tokens, qsizetype i)
{
    if (i < 0 || i >= tokens.size() || tokens.at(i).pause)
        return 0;
    return scaleShiftAt(tokens, i);
}

bool fractionFollows(const QList<NumberTokens::Token> &tokens, const Reading &r)
{
    if (fractionAfter(tokens, r) != 0)
        return true;
    // read stops before an "and" that no number word follows, so r.end can point at that "and".
    if (r.ordinal || wordAt(tokens, r.end) != QLatin1String("and"))
        return false;
    const QString &article = wordAt(tokens, r.end + 1);
    // "two and a half": r.end is "and", r.end + 1 is "a" and r.end + 2 is "half".
    if (article == QLatin1String("a") || article == QLatin1String("an"))
        return denominatorAt(tokens, r.end + 2) != 0;
    const auto part = read(tokens, r.end + 1);
    // "two and three quarters": the part 3 ends at "quarters", and 3 < 4 makes a proper fraction;
    // "two and five quarters" is none.
    return part && part->valid && part->value < 100 && part->value < denominatorAt(tokens, part->end);
}

const QString &wordAt(const QList<NumberTokens::Token> &tokens, qsizetype i)
{
    // Static, so a reference can be returned for any index.
    static const QString none;
    if (i < 0 || i >= tokens.size() || tokens.at(i).kind != NumberTokens::Token::Kind::Word)
        return none;
    return tokens.at(i).text;
}

const NumberForms::WordForms &formsAt(const QList<NumberTokens::Token> &tokens, qsizetype i)
{
    if (i < 0 || i >= tokens.size())
        return NumberForms::noForms();
    return *tokens.at(i).forms;
}

std::optional<Reading> read(const QList<NumberTokens::Token> &tokens, qsizetype i)
{
    const NumberWord firstWord = numberWordAt(tokens, i);
    if (firstWord.kind == Kind::None)
        return std::nullopt;
    Reading r;
    r.first = i;
    r.digitWord = firstWord.kind == Kind::Unit && wordAt(tokens, i) != QLatin1String("a");
    Whole current = 0;
    Whole sum = 0;
    qsizetype j = i;
    while (j < tokens.size()) {
        // A pause the writer marked ends the number: "a thousand. Fifteen".
        if (j > i && tokens.at(j).pause)
            break;
        qsizetype at = j;
        // "and" inside a number: "a hundred and five", "two thousand and ten".
        if (j > i && wordAt(tokens, j) == QLatin1String("and")
            && (r.lastKind == Kind::Hundred || r.lastKind == Kind::Scale))
            at = j + 1;
        const NumberWord w = numberWordAt(tokens, at);
        // "oh" is a digit of its own: "twenty oh five" is 20, 0, 5.
        const bool oh = wordAt(tokens, at) == QLatin1String("oh");
        // A number ends after an ordinal ("fifth") or a decade word, and before "oh", whatever the
        // kinds allow.
        if (w.kind == Kind::None || (at > i && (!continues(r.lastKind, w.kind) || r.ordinal || r.decade || oh)))
            break;
        std::optional<Whole> next;
        switch (w.kind) {
        case Kind::Unit:
        case Kind::Teen:
        case Kind::Tens:
            next = NumberValue::plus(current, w.value);
            break;
        case Kind::Hundred:
            // "hundred" and "a hundred" both give 100 (current 0 or 1); "three hundred" gives 300.
            next = NumberValue::times(current <= 1 ? 1 : current, 100);
            break;
        case Kind::Scale: {
            // Trace "two thousand and five": current 2 scales to 2000 into sum, and current resets
            // to 0. "and" is skipped, then 5 gives current 5, and the value is 2005. A bare
            // "thousand" with nothing before it multiplies by 1.
            const auto scaled = NumberValue::times(w.value, current != 0 ? current : sum == 0 ? 1 : 0);
            if (scaled) {
                if (const auto total = NumberValue::plus(sum, *scaled))
                    sum = *total;
                else
                    r.valid = false;
            } else {
                // On overflow the reading goes on to find its end, but it is marked invalid.
                r.valid = false;
            }
            next = 0;
            break;
        }
        case Kind::None:
            break;
        }
        if (next)
            current = *next;
        else
            r.valid = false;
        if (at > i)
            r.digitWord = false;
        r.lastKind = w.kind;
        r.ordinal = w.ordinal;
        r.decade = w.decade;
        j = at + 1;
    }
    r.end = j;
    if (const auto total = NumberValue::plus(sum, current))
        r.value = *total;
    else
        r.valid = false;
    return r;
}

} // namespace SpokenNumber
