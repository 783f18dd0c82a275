#pragma once
/// Splits a text into the tokens the value check reads: words (lower-cased), a
/// few symbols, and numbers written in digits with their form (sign, separators,
/// decimals, times, fractions, powers, ordinals, decades, versions). Used alike
/// for the transcript and for the cleanup answer. One pass, linear in the text.

#include "numberforms.h"
#include "numbervalue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace NumberTokens {

/// A number written in digits, as read with its form.
struct Written {
    QString text;              // as it stands in the text
    NumberValue::Decimal value; // sign, whole and decimal digits, after powers and scales
    bool leadingZeros = false;  // a whole number of three digits or more starting with 0
    QStringList groups;         // "20 000": the groups, also readable one by one
    QStringList versionParts;   // 2.1.3
    int hour = -1;              // 9:30, or a number or H.MM followed by am or pm
    int minute = -1;
    NumberValue::Meridiem meridiem = NumberValue::Meridiem::None;
    NumberValue::Whole numerator = 0; // 3/4, 2 1/2 (then numerator 5, denominator 2), ½
    NumberValue::Whole denominator = 0;
    bool decade = false;        // 1960s, '90s
    bool plain = false;         // only digits: joins with its neighbours ("3 30")
};

struct Token {
    enum class Kind { Word, Symbol, Number };
    Kind kind = Kind::Word;
    QString text;          // a word lower-cased (empty for a word in no table); a symbol ("$", "%", "°c")
    const NumberForms::WordForms *forms = &NumberForms::noForms(); // of a word
    std::shared_ptr<Written> written; // of a number; words, the most tokens, carry none
    bool attached = false; // no white space before it
    bool lineStart = false;
    bool capital = false;  // a word that starts with a capital letter ("A" after a number is amperes)
    bool pause = false;    // a comma, full stop or other pause mark the writer put before it
    QChar joiner;          // the one punctuation mark between it and the token before, with no blank ("-" of "GMT-3")
    int start = 0;         // where it stands in the text, for showing it
    int end = 0;
    bool listMark = false; // a number followed by "." or ")" and a blank at a line start

    const Written &number() const { return *written; }
};

QList<Token> tokens(const QString &text);
}
