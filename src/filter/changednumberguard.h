#pragma once
/// The value check, the guard after the digit check: every number of the cleanup
/// answer must have a value the speaker said, in the form it is written in. The
/// transcript is read into the set of values it composes (spoken numbers with
/// their decimals, signs, fractions, multiples, times, powers and decades, and the
/// numbers the recogniser wrote in digits); the answer's numbers are read with
/// their forms and looked up there. Number words, scale words and the words that
/// change what a number means (units, currencies, a.m. and p.m.) must have a
/// source in the transcript too. Linear in the length of the texts.

#include <QSet>
#include <QString>
#include <QStringList>

namespace ChangedNumberGuard {

/// What the transcript says, read once.
struct Said {
    QSet<QString> values;     // value keys: "n:0.05", "c:9:30", "f:3/4", "d:1960" ...
    QSet<QString> digitRuns;  // the digit runs of those values, for the digit check
    QSet<QString> words;      // every word, lower-cased
    QSet<QString> valueWords; // ids of the value words it has ("mg", "$", "pm")
};

Said said(const QString &transcript);

/// The numbers and number words of the answer whose value the transcript does not
/// compose, and its value words without a source there, in order of appearance.
QStringList changedNumbers(const QString &answer, const Said &said);
QStringList changedNumbers(const QString &answer, const QString &transcript);
}
