#pragma once
/// The typing drivers the speech engine can use, as this machine has them: which
/// executables are on PATH, whether ydotool's daemon runs, and whether /dev/uinput
/// (which dotool and ydotool write to) is writable for this user. Only looks at
/// files; starts nothing.

#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

namespace TypingDrivers {

/// The drivers the engine knows that type keys, in its own order.
const QStringList &keyboardDrivers();

/// The first executable file of that name on PATH (absolute entries only), or empty.
QString find(const QString &name, const QProcessEnvironment &environment);

/// The keyboard drivers found on PATH.
QSet<QString> installed(const QProcessEnvironment &environment);

/// A process whose short name (/proc/PID/comm) is `name` runs.
bool processRunning(const QString &name, const QString &procDirectory = QStringLiteral("/proc"));

/// This user may write to the device.
bool writable(const QString &device = QStringLiteral("/dev/uinput"));

} // namespace TypingDrivers
