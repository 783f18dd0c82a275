#pragma once
/// The second guard against a cleanup answer that says more than the speaker did:
/// lists the numbers the answer writes in digits that the speaker never said. The
/// transcript's numbers are read both from digits and from English number words
/// (cardinals and ordinals up to the billions, "a hundred", "and" inside a number,
/// and numbers spoken one after another, also joined, as in years or phone
/// numbers). Arithmetic wraps around in 64 bits; nothing here can fail.

#include <QSet>
#include <QString>
#include <QStringList>

namespace UnsaidNumberGuard {
/// The digit runs of the answer `in` that are not said in the transcript `from`,
/// in order, repetitions included. List numbers at line starts and thousands
/// separators are ignored; runs of zeros only are never unsaid.
QStringList unsaidNumbers(const QString &in, const QString &from);
/// The same, with further digit runs that count as said: those of the values the
/// value check reads out of the transcript ("a dozen" says 12, "half past nine"
/// says 9 and 30).
QStringList unsaidNumbers(const QString &in, const QString &from, const QSet<QString> &alsoSaid);

/// Every number, in decimal digits, that the transcript counts as saying.
QSet<QString> saidNumbers(const QString &transcript);

/// Maximal runs of ASCII digits, or with keepLetters of ASCII letters and digits
/// lower-cased; every other character ends a word.
QStringList asciiWords(const QString &text, bool keepLetters);

/// The text without its leading "0" characters; only zeros give the empty text.
QString withoutLeadingZeros(const QString &text);

/// Deletes, again and again, the comma of the first "digit, comma, three digits"
/// until none is left: 1,000,000 becomes 1000000, 1,2,345 becomes 12345, and a
/// comma followed by fewer than three digits stays.
QString withoutThousandsSeparators(const QString &text);

/// Removes a list number ("12. " or "3) " after optional blanks) at the start of a line.
QString withoutListNumber(const QString &line);
}
