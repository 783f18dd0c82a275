#pragma once
/// The tables of forms the value check reads: English number words, the words
/// that make fractions, multiples and decades of them, and the words and symbols
/// that change what a number means (units, currencies, the half of the day).
/// Every table is built once and never changes.

#include "numbervalue.h"

#include <QString>
#include <QStringView>

namespace NumberForms {

enum class Kind { None, Unit, Teen, Tens, Hundred, Scale };

struct NumberWord {
    Kind kind = Kind::None;
    NumberValue::Whole value = 0;
    bool ordinal = false; // "third", "twentieth"
    bool decade = false;  // "sixties"
};

/// A cardinal, ordinal or decade word ("seven", "seventh", "seventies"), "hundred"
/// or a scale word ("thousand" to "trillion").
NumberWord numberWord(QStringView word);
/// The denominator a fraction word names: "half" 2, "thirds" 3, "quarter" 4 ...
NumberValue::Whole denominator(QStringView word);

/// What a word or symbol next to a number changes: an id such as "mg", "$" or
/// "pm" shared by all its spellings, or the empty text. `afterNumber` says whether
/// the word stands right after a number, where short symbols ("g", "s", "am")
/// count; spelled-out names ("milligrams", "percent") count anywhere.
QString valueWord(QStringView word, bool afterNumber);
/// The id of a currency symbol written before a number ("$", "€", "£", "¥").
QString currencySymbol(QChar symbol);
}
