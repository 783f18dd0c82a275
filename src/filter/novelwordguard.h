#pragma once
/// The first guard against a cleanup answer that says more than the speaker did:
/// counts the answer's words that cannot be found in the transcript. Words are
/// letters and digits of every script (combining marks stay with their letter,
/// apostrophes inside a word keep it whole), compared after case folding and NFC
/// normalisation; Chinese and Japanese, written without spaces, count each
/// ideograph and each run of kana as a word. Punctuation and the transcript's word
/// boundaries are ignored, so re-punctuating, joining or splitting spoken words
/// passes. Words of ASCII digits only are left to the number guards.

#include <QList>
#include <QString>

#include <utility>

struct NovelWords {
    qint64 novel = 0; ///< answer words not found in the transcript, with repetition
    qint64 total = 0; ///< all answer words
};

namespace NovelWordGuard {
/// Counts the novel words of the answer `in` against the transcript `from`. Words
/// of the answer that begin inside one of the `exempt` ranges (start, end; in
/// order, apart) count towards the total but are never novel: listed words the
/// speaker said in other words.
NovelWords novelWords(const QString &in, const QString &from,
                      const QList<std::pair<qsizetype, qsizetype>> &exempt = {});

/// The lines of the answer (between line feeds) whose words are all novel: lines the
/// answer added of its own, which a terminal would run as a command at the line
/// break. Words of ASCII digits only and exempt words are never novel, so a line of
/// them is no such line. 0 for an answer of one line.
qsizetype inventedLines(const QString &in, const QString &from,
                        const QList<std::pair<qsizetype, qsizetype>> &exempt = {});

/// At least four novel words that make up more than a quarter of the answer.
bool refuses(const NovelWords &count);
}
