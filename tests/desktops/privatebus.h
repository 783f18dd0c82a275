#pragma once
/// A D-Bus message bus of a session's own: it listens in the session's folder and
/// starts on demand only the services named (copies of the system's service files),
/// so nothing else on the machine answers for a name the test did not put there (a
/// portal, KDE's standalone shortcut daemon). Services it starts inherit
/// `environment`, which therefore carries the desktop's name (XDG_CURRENT_DESKTOP).

#include "sessionprocesses.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

/// Starts the bus in `folder` (made when missing) and returns its address, or an
/// empty text with the reason in `error`.
QString startPrivateBus(SessionProcesses &processes, const QString &folder, const QStringList &serviceNames,
                        const QProcessEnvironment &environment, QString *error);
