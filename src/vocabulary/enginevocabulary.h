#pragma once
/// What the vocabulary gives the speech engine: the speech hint (Whisper's initial
/// prompt) and the table of corrections ([text.replacements]), with the entries the
/// engine cannot take refused before anything is written.
///
/// The engine matches each heard form as a whole word, ignoring case, and runs its
/// rules in no fixed order and twice. So an entry is refused, with a sentence, when
///   - its heard form equals another's apart from case but the spellings differ;
///   - its spelling contains its own heard form as a word (a second pass would grow
///     it), unless the two differ only in case (a casing fix changes nothing twice);
///   - its heard form contains another heard form as a word (the result would depend
///     on which rule ran first);
///   - its heard form does not begin and end with a letter or digit (the engine's
///     word boundary could never match it).
/// Of two entries in conflict the later line is refused; the earlier one stays.
/// Refused entries are left out of everything: the hint, the corrections, and
/// Scrivel's cleanup.

#include "vocabularylist.h"

#include <QList>
#include <QPair>
#include <QString>

namespace EngineVocabulary {

/// Whisper keeps only the tail of a longer prompt; this many UTF-8 bytes are never cut.
constexpr int maxHintBytes = 223;

struct Built {
    QList<VocabularyEntry> accepted;    // the entries the engine and Scrivel use, in list order
    QList<VocabularyProblem> refused;   // one sentence per refused entry
    QString hint;                       // accepted spellings in list order, ", "-joined, whole
                                        // entries only, at most maxHintBytes UTF-8 bytes; empty
                                        // when nothing is accepted
    int hintEntries = 0;                // how many accepted entries made it into the hint
    QList<QPair<QString, QString>> replacements; // heard form -> spelling, list order, one per
                                                 // heard form (repeats apart from case dropped)
};

Built build(const QList<VocabularyEntry> &entries);

/// The spellings that `hint` holds, in order (the hint is never cut inside one).
QStringList hintSpellings(const Built &built);

/// A replacement value as the engine reads it: "$" is the start of a regex group
/// reference there, so a literal one is written "$$".
QString replacementValue(const QString &spelling);

} // namespace EngineVocabulary
