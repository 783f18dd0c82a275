#pragma once
/// Gathers this session's typing facts for the typing plan: the kind of session and
/// desktop, the drivers installed, ydotool's daemon, /dev/uinput and the keyboard
/// layout. Runs a few helper programs, each with a time limit.

#include "supervisor/typingplan.h"

#include <QProcessEnvironment>

namespace TypingFacts {

/// The desktop from XDG_CURRENT_DESKTOP (and SWAYSOCK for sway), with its name.
TypingPlan::Desktop desktop(const QProcessEnvironment &environment, QString *name = nullptr);

/// A driver that types through the Wayland desktop itself, without /dev/uinput, is
/// installed for this desktop: wtype on a wlroots compositor, eitype on GNOME or KDE.
bool desktopDriverInstalled(const QProcessEnvironment &environment);

/// The session's facts; the user's settings (clipboard, paste) are left at their defaults.
TypingPlan::Facts gather(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

} // namespace TypingFacts
