#pragma once
/// The trigger text the desktop portal's global shortcuts take as a preferred
/// trigger: the modifiers CTRL, ALT, SHIFT and LOGO, then the key's unshifted
/// keysym name, joined with "+" (CTRL+ALT+x, LOGO+F5, CTRL+SHIFT+Return).

#include "shortcut/shortcut.h"

#include <QString>
#include <optional>

/// The trigger of `shortcut`, or none when its key has no keysym here.
std::optional<QString> portalTrigger(const Shortcut &shortcut);
