#pragma once
/// Reads one number spoken in English words from a list of tokens: cardinals and
/// ordinals up to the trillions, "hundred", "a" before hundred or a scale word, and
/// "and" inside a number. A word that would start a new number ("five" after
/// "two") ends it, as numbers spoken one after another are read one by one.

#include "numberforms.h"
#include "numbertokens.h"

#include <optional>

namespace SpokenNumber {

struct Reading {
    qsizetype first = 0;
    qsizetype end = 0; // the token after the number
    NumberValue::Whole value = 0;
    bool valid = true; // false when the value is out of range
    NumberForms::Kind lastKind = NumberForms::Kind::None;
    bool ordinal = false;
    bool decade = false;
    bool digitWord = false; // one word of one digit ("seven", "oh")
};

/// The number that starts at token i, if one does.
std::optional<Reading> read(const QList<NumberTokens::Token> &tokens, qsizetype i);

/// The multiple that the word at token i makes of the number before it: "three
/// dozen" 12, "four score" 20, "five grand" and "8 k" 1000; 0 for none. A word
/// after a pause, or run into what follows it ("k9"), makes none.
NumberValue::Whole multipleAt(const QList<NumberTokens::Token> &tokens, qsizetype i);

/// Whether token i starts "past nine", "to six", "after midnight": the relation of
/// a clock time to its hour.
bool clockRelationAt(const QList<NumberTokens::Token> &tokens, qsizetype i);

/// The denominator the word at token i gives a number said before it ("three
/// quarters", "two and a half"), or 0. A word after a pause gives none: "three,
/// quarters" says two things.
NumberValue::Whole denominatorAt(const QList<NumberTokens::Token> &tokens, qsizetype i);

/// The denominator of the fraction a spoken number makes with the word right after
/// it ("three quarters", "a million ninths"), or 0. An ordinal makes none, nor a
/// number before a clock time ("nineteen eighty four half past nine" is a year and
/// a time).
NumberValue::Whole fractionAfter(const QList<NumberTokens::Token> &tokens, const Reading &r);

/// The power of ten of a scale word at token i ("million" 6, "k" 3), or 0.
int scaleShiftAt(const QList<NumberTokens::Token> &tokens, qsizetype i);
/// The same for the scale word after a number with a fraction ("two and a half
/// million"): 0 after a pause, where the scale is a number of its own.
int mixedScaleShiftAt(const QList<NumberTokens::Token> &tokens, qsizetype i);

/// Whether the transcript reads a fraction from a spoken number: "three quarters",
/// "two and a half", "two and three quarters".
bool fractionFollows(const QList<NumberTokens::Token> &tokens, const Reading &r);

/// The word at token i, or the empty text for a token that is no word.
const QString &wordAt(const QList<NumberTokens::Token> &tokens, qsizetype i);
/// The forms of the word at token i; an empty record for a token that is no word.
const NumberForms::WordForms &formsAt(const QList<NumberTokens::Token> &tokens, qsizetype i);
}
