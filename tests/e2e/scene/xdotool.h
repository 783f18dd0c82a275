#pragma once
/// Real input on the test display through xdotool (XTEST): key chords as a user
/// presses them and mouse clicks at root coordinates. Each call runs xdotool to its
/// end, bounded; false when it could not run or failed.

#include <QPoint>
#include <QString>

namespace XDoTool {

/// Presses and releases a chord in xdotool's spelling, e.g. "ctrl+alt+x".
bool key(const QString &chord);
/// Presses a chord and keeps it down, or lets it go.
bool keyDown(const QString &chord);
bool keyUp(const QString &chord);
/// Moves the pointer to `at` and clicks `button` (1 left, 3 right).
bool click(const QPoint &at, int button = 1);
/// Moves the pointer to `at`.
bool moveTo(const QPoint &at);
/// Whether xdotool is installed.
bool available();

} // namespace XDoTool
