/*
 * Gathers the session facts that the choice of a shortcut way rests on, and formats the line that
 * reports the chosen way. readShortcutFacts always records the X11 grab flag and the desktop named
 * by XDG_CURRENT_DESKTOP, and stops there when a grab is possible. Otherwise it asks a connected
 * session bus for the portal version and KDE's service, and on GNOME also for the Shell's major
 * version. On GNOME it then checks the keybinding schema, and it looks for Tarnik's entry only
 * when that schema exists.
 */
#include "platform/gui/shortcutfacts.h"

#include "platform/gui/gnomekeybinding.h"
#include "platform/gui/kglobalaccelhotkeyregistrar.h"
#include "platform/gui/portalhotkeyregistrar.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace {

// Each blocking bus call here waits at most this many milliseconds.
constexpr int boundMs = 2000;

int gnomeShellVersion(const QDBusConnection &bus)
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.gnome.Shell") << QStringLiteral("ShellVersion");
    const QDBusMessage reply = bus.call(get, QDBus::Block, boundMs);
    // An error reply, a timeout or an empty reply gives 0. Otherwise the major number is kept:
    // "43.9" gives 43 and "47.rc" gives 47, while text with no leading number gives 0.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    // "43.9", "47.rc"
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString().section(QLatin1Char('.'), 0, 0).toInt();
}

} // namespace

ShortcutFacts readShortcutFacts(const QProcessEnvironment &environment, const QDBusConnection &bus, bool x11Grab)
{
    ShortcutFacts facts;
    facts.x11Grab = x11Grab;
    facts.desktop = desktopFromCurrentDesktop(environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")));
    // With an X11 grab available, no bus facts are needed, so the bus and GNOME fields keep their
    // defaults.
    if (x11Grab)
        return facts;
    if (bus.isConnected()) {
        facts.portalVersion = PortalHotkeyRegistrar::versionOn(bus);
        facts.kglobalaccel = KGlobalAccelHotkeyRegistrar::runsOn(bus, boundMs);
        if (facts.desktop == ShortcutFacts::Desktop::Gnome)
            facts.gnomeShellVersion = gnomeShellVersion(bus);
    }
    if (facts.desktop == ShortcutFacts::Desktop::Gnome) {
        facts.gnomeSchema = GnomeKeybinding::available();
        facts.gnomeEntry = facts.gnomeSchema && GnomeKeybinding::find().has_value();
    }
    return facts;
}

QString shortcutPathLine(ShortcutPath path, const QString &advice)
{
    QString line = QStringLiteral("Shortcut: ") + shortcutPathName(path) + QLatin1Char('.');
    if (!advice.isEmpty())
        line += QLatin1Char(' ') + advice;
    return line;
}
