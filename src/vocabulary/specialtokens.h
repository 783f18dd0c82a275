#pragma once
/// The cleanup model's special tokens ("<|im_end|>", "<|endoftext|>" and the like)
/// and its think tags, which no text may carry into the cleanup prompt: there they
/// would end the user's turn or open the model's own. Scrivel removes them from
/// transcripts, and the vocabulary file's reader from spellings and heard forms.

#include <QString>

namespace SpecialTokens {

/// Every "<|...|>" (no "|", "<" or ">" inside), then every "<think>" and "</think>",
/// replaced by nothing; the text around them is not joined or spaced.
QString removed(const QString &text);

} // namespace SpecialTokens
