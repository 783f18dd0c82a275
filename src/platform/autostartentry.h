#pragma once
/// The login entry: an XDG autostart file, $XDG_CONFIG_HOME/autostart/<app id>.desktop,
/// that starts `<this tarnik> --autostart` when the user logs in. The file is the
/// switch's only state: present and enabled means on. Each operation returns an
/// empty text on success, or a whole sentence for the user.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace AutostartEntry {

/// $XDG_CONFIG_HOME/autostart/<appId>.desktop, with ~/.config where XDG_CONFIG_HOME is
/// unset, empty or relative (as the XDG base directory rules say).
QString path(const QProcessEnvironment &environment, const QString &appId);

/// The Exec value that starts this executable at login, quoted and escaped as
/// desktop entries require and as GLib's launcher accepts it; empty for a path no
/// Exec line can carry (one with a line break or another control character).
QString execValue(const QString &executable);

/// The whole file for a new entry.
QByteArray contents(const QString &executable, const QString &appId);

/// The entry exists and is not switched off: neither Hidden=true nor
/// X-GNOME-Autostart-enabled=false, as a desktop's own settings write them.
bool isOn(const QString &path);

QString turnOn(const QString &path, const QString &executable, const QString &appId);
QString turnOff(const QString &path);

/// While the entry is on, points its Exec line at this executable when it names
/// another one (a moved build, a removed prefix); the rest of the file is kept. An
/// entry that is off is left as it is.
QString refresh(const QString &path, const QString &executable);

} // namespace AutostartEntry
