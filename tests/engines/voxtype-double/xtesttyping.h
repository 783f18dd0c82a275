#pragma once
/// Keystroke synthesis as the engine does it on X11: the text goes as XTEST key
/// events to whichever window has the input focus. Characters the keyboard map
/// lacks are typed through spare keycodes mapped to them for the time of typing.

#include <QString>

namespace XTestTyping {
/// Types text on the display named by DISPLAY; returns the count of characters
/// typed, or -1 with the reason in error when the display or XTEST is missing.
int type(const QString &text, QString &error);
}
