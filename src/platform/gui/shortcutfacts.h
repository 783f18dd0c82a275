#pragma once
/// Reads the facts the choice of a shortcut way rests on (see shortcutpath.h) from
/// the session: the environment's desktop, the session bus (the portal's version,
/// KDE's service, GNOME Shell's version) and GNOME's settings schemas. Every bus call
/// is bounded; nothing here registers anything.

#include "platform/displaysession.h"
#include "platform/shortcutpath.h"

#include <QDBusConnection>
#include <QProcessEnvironment>

/// `x11Grab`: whether an X11 grab is possible here (an X11 session with a display).
ShortcutFacts readShortcutFacts(const QProcessEnvironment &environment, const QDBusConnection &bus, bool x11Grab);

/// The one line that names the way and what the user can do: "Shortcut: <way>." and
/// the advice, if any.
QString shortcutPathLine(ShortcutPath path, const QString &advice);
