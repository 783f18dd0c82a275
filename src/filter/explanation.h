#pragma once
/// What `scrivel --explain` prints: how the number checks read a cleanup answer
/// against its transcript, one value a line, and the verdict with the reason.

#include <QString>

namespace Explanation {
/// The transcript is tidied first, as in a dictation.
QString explain(const QString &transcript, const QString &answer);

/// Splits what `scrivel --explain` reads on standard input: the transcript, a
/// line "---", the answer. Nothing when the separator is missing.
bool split(const QString &input, QString &transcript, QString &answer);
}
