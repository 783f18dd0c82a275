#pragma once
/// Tidies a raw transcript before anything else looks at it: strips the model's
/// special tokens and think tags, and folds a transcript that is one sentence (or
/// group of sentences) said several times over into one copy. Pure text in, text
/// out; the server's answer is never tidied.

#include <QString>

namespace Tidying {
/// Special tokens ("<|...|>"), then "<think>"/"</think>" tags, then collapsingRepeats.
QString tidied(const QString &transcript);

/// The first copy, joined with single spaces, when the words repeat with a period
/// p that divides their number and every copy but the last ends a sentence;
/// otherwise the text unchanged, white space included.
QString collapsingRepeats(const QString &text);

/// True when the text is empty or holds only white space (Unicode White_Space).
bool isBlank(const QString &text);
}
