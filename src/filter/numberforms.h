#pragma once
/// The tables of forms the value check reads: English number words, the words
/// that make fractions, multiples and decades of them, and the words and symbols
/// that change what a number means (units, currencies, the half of the day).
/// Every table is built once and never changes.

#include "numbervalue.h"

#include <QString>

namespace NumberForms {

enum class Kind { None, Unit, Teen, Tens, Hundred, Scale };

/// A cardinal, ordinal or decade word ("seven", "seventh", "seventies"), "hundred"
/// or a scale word ("thousand" to "trillion").
struct NumberWord {
    Kind kind = Kind::None;
    NumberValue::Whole value = 0;
    bool ordinal = false; // "third", "twentieth"
    bool decade = false;  // "sixties"
};

/// What a word or symbol next to a number changes: an id such as "mg", "$" or
/// "pm" shared by all its spellings, or the empty text. `afterNumber` says whether
/// the word stands right after a number, where short symbols ("g", "s", "am")
/// count; spelled-out names ("milligrams", "percent") count anywhere.
QString valueWord(const QString &word, bool afterNumber);
/// Everything the tables say of one word, looked up once per word.
struct WordForms {
    NumberWord number;
    NumberValue::Whole denominator = 0;
    QString name;   // the value word it names anywhere
    QString symbol; // the value word it stands for right after a number
    int month = 0;   // 1 to 12: "march", "mar"
    int weekday = 0; // 1 (Monday) to 7
    bool shortMonth = false; // an abbreviation or a month that is also a common word ("may"): a month only in a date
    bool starts = false; // a word that starts a form of its own ("point", "double", "noon", "a")
    bool follows = false; // a word the readers look for after a number ("past", "to", "the")

    /// A number word, a fraction word or a word that starts a form.
    bool startsForm() const { return number.kind != Kind::None || denominator != 0 || starts; }
    /// Nothing in the tables: the readers pass over it and never need its text.
    bool plain() const { return !startsForm() && name.isEmpty() && symbol.isEmpty() && !follows && month == 0 && weekday == 0; }
};

/// The forms of a lower-case word; the empty record for most words, whose text
/// the readers then never need.
const WordForms &wordForms(const QString &word);
/// The empty record: a word in no table.
const WordForms &noForms();

/// The id of a currency symbol written before a number ("$", "€", "£", "¥").
QString currencySymbol(QChar symbol);

/// Whether `id` names a unit of time, which makes a rate of the unit before it
/// ("kilometres an hour", "MB/s").
bool timeUnit(const QString &id);
/// The unit a power unit makes with an hour after it ("kilowatt hours" is kWh), or
/// the empty text.
QString energyOf(const QString &id);
}
