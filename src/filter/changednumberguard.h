#pragma once
/// The value check, the guard after the digit check: every value the speaker said
/// is typed once, where it was said, and no other. The transcript is read into the
/// values it composes, each with the tokens that say it (spoken numbers with their
/// decimals, signs, fractions, multiples, times, dates, powers and decades, and the
/// numbers the recogniser wrote in digits); the answer's values are read with
/// their forms, in order, and aligned with them one to one. The words that change
/// what a number means (units, currencies, a.m. and p.m.) must have a source in the
/// transcript too. Linear in the length of the texts: each step of the alignment
/// looks at a bounded number of places.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace ChangedNumberGuard {

/// Tokens [first, end) of the transcript.
struct Span {
    int first = 0;
    int end = 0;
};

/// A value the speaker said, which the answer must keep: typed in some form, or
/// left in the words that said it.
struct SaidAtom {
    Span span;
    QString key;       // its plain value ("n:2"), for a word said twice in a row
    bool soft = false; // may go: a lone "oh", "once", "both", a month word outside a date
};

/// What the transcript says, read once.
struct Said {
    QSet<QString> values;     // value keys: "n:0.05", "c:9:30", "f:3/4", "d:1960" ...
    QSet<QString> digitRuns;  // the digit runs of those values, for the digit check
    QSet<QString> words;      // every word, lower-cased
    QSet<QString> valueWords; // ids of the value words it has ("mg", "$", "pm")
    QHash<QString, QList<Span>> places; // where each value is said, in order
    QList<SaidAtom> atoms;    // in order
    QString text;             // the transcript, and where each token stands in it
    QList<std::pair<int, int>> tokenText;
    QHash<int, QString> unitAt; // the unit, currency or half of the day said right after a number, by its token
    QHash<int, QString> currencyAt; // the currency symbols written, by their token ("$" of "$5")
    QStringList tokenWords;   // each token's word as the tables know it ("oclock"), "#" for a number, or empty

    /// The transcript's words of a span, for showing it.
    QString show(const Span &span) const;
};

Said said(const QString &transcript);

/// One line of the alignment: a value of the answer with the said value it
/// stands for, or what refuses the answer.
struct Step {
    enum class Kind { Matched, Unsaid, Lost, Kept, Unit, Phrase };
    Kind kind = Kind::Matched;
    QString typed; // as the answer writes it
    QString said;  // as the transcript says it
};

struct Alignment {
    QList<Step> steps;
    QStringList changed; // what refuses the answer, in order; empty when it stands
};

/// Reads the answer's values (digits and number words, months, multiples) and
/// matches them one to one, in order, with the values the transcript says; every
/// value said must be typed or kept in its words. Units, currencies and the half
/// of the day must have a source in the transcript.
Alignment align(const QString &answer, const Said &said);

/// What refuses the answer, in order of appearance: its values without a said
/// counterpart left, the said values it drops, and value words without a source.
QStringList changedNumbers(const QString &answer, const Said &said);
QStringList changedNumbers(const QString &answer, const QString &transcript);
}
