#pragma once
/// Whisper writes its initial prompt back when it hears nothing: on silence the
/// transcript is the speech hint's words, and typing them would put the user's
/// vocabulary into whatever window has the focus.
///
/// A transcript is such an echo when every one of its words (SpokenWords: folded,
/// punctuation ignored) is a word of the hint's spellings, and its words come from
/// at least two different hint entries (from the one entry when the hint has only
/// one). So "Kubernetes, Jen Alvarez, kubectl." with that hint is an echo, while
/// "Kubernetes." alone, or "Jen." from the entry Jen Alvarez, is something the
/// user may well have said and is kept. Pure function, no I/O.

#include <QString>
#include <QStringList>

namespace HintEcho {
/// `hintSpellings`: the spellings the speech hint holds, one per entry.
bool isEcho(const QString &transcript, const QStringList &hintSpellings);
}
