#pragma once
/// A D-Bus message bus of a session's own: it listens in the session's folder and
/// starts no service on demand, so nothing answers for a name the test did not start
/// itself (a portal, KDE's standalone shortcut daemon, GNOME's helpers). The daemon
/// runs with `environment`, which carries the desktop's name (XDG_CURRENT_DESKTOP), as
/// a login's session bus does.

#include "sessionprocesses.h"

#include <QProcessEnvironment>
#include <QString>

/// Starts the bus in `folder` (made when missing) and returns its address, or an
/// empty text with the reason in `error`.
QString startPrivateBus(SessionProcesses &processes, const QString &folder, const QProcessEnvironment &environment,
                        QString *error);
