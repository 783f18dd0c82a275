#pragma once
/// The first guard against a cleanup answer that says more than the speaker did:
/// counts the answer's words that cannot be found in the transcript. Case,
/// punctuation, every non-ASCII character and the transcript's word boundaries
/// are ignored, so re-punctuating, joining or splitting spoken words passes.
/// Words of digits only are left to the number guard.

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

/// At least four novel words that make up more than a quarter of the answer.
bool refuses(const NovelWords &count);
}
