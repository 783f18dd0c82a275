#pragma once
/// The characters that must never reach the focused window as they are: line breaks
/// of every kind (typed as one line feed, or as a space where line breaks are off)
/// and the bidirectional embeddings, overrides and isolates that would reorder what
/// is shown. Scrivel strips them before typing; tarnik again when it shows a kept
/// dictation, which an older Scrivel or a hand may have written.

#include <QtGlobal>

namespace TextControls {

inline bool isBidiControl(char16_t c)
{
    return (c >= u'\u202A' && c <= u'\u202E') || (c >= u'\u2066' && c <= u'\u2069');
}

inline bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == u'\u0085' || c == u'\u2028'
        || c == u'\u2029';
}

} // namespace TextControls
