#pragma once
/// Runs a small helper program (xprop, gsettings, swaymsg, localectl) for the text it
/// prints, with a time limit: a helper that hangs (a dead D-Bus, a stuck compositor)
/// is ended and counts as no answer.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace BoundedCommand {

/// The program's standard output when it ran to a zero exit within `limit`; none
/// otherwise (missing, failed, or ended for taking too long).
std::optional<QByteArray> output(const QString &program, const QStringList &arguments,
                                 const QProcessEnvironment &environment,
                                 std::chrono::milliseconds limit = std::chrono::seconds(2));

} // namespace BoundedCommand
