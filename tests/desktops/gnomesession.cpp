/*
 * Runs gnome-shell headless for one test and drives it. start() brings up, in order, a private
 * system bus, the session bus, dconf, the shell, and then waits for its XWayland display, Wayland
 * socket and bus names, all inside one 60-second deadline. It then opens a Mutter remote-desktop
 * session on a named bus connection and leaves the overview, then starts gsd-media-keys and, when
 * asked, the KDE portal. That connection (m_connectionName) and the session path (m_remoteSession)
 * are shared by call(), overviewActive() and picture(), so keys, clicks and pictures work only
 * after start() got that far. The destructor stops the remote session, drops the connection and
 * then stops every process, newest first.
 */
#include "gnomesession.h"

#include "privatebus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

namespace {

const QString kMediaKeys = QStringLiteral("/usr/libexec/gsd-media-keys");
// The evdev button code passed to NotifyPointerButton.
constexpr int kLeftButton = 0x110; // BTN_LEFT

} // namespace

// A fresh name for each object, so two sessions in one process never share a named bus connection.
GnomeSession::GnomeSession(const QProcessEnvironment &user, bool kdePortal)
    : DesktopSession(user, QStringLiteral("GNOME")), m_kdePortal(kdePortal),
      m_connectionName(QUuid::createUuid().toString())
{
}

GnomeSession::~GnomeSession()
{
    // Stop is sent only when start() created a session, and before the processes stop, while the
    // shell can still answer.
    if (!m_remoteSession.isEmpty())
        call(QStringLiteral("Stop"), {});
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_processes.stopAll();
}

// Tools and services are checked in order, and the first one missing is reported; kdePortal adds
// the two portal services.
QString GnomeSession::unavailableReason(bool kdePortal)
{
    for (const char *tool : {"gnome-shell", "Xwayland", "dbus-daemon", "gsettings", "xwininfo", "pulseaudio"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("needs %1: run scripts/setup").arg(QString::fromLatin1(tool));
    }
    if (!QFile::exists(kMediaKeys))
        return QStringLiteral("needs gnome-settings-daemon's media-keys plugin: run scripts/setup");
    // An empty path from serviceExecutable counts as not installed.
    if (serviceExecutable(QStringLiteral("ca.desrt.dconf")).isEmpty())
        return QStringLiteral("needs dconf-service: run scripts/setup");
    if (kdePortal && (serviceExecutable(QStringLiteral("org.freedesktop.impl.portal.desktop.kde")).isEmpty()
                      || serviceExecutable(QStringLiteral("org.freedesktop.portal.Desktop")).isEmpty()))
        return QStringLiteral("needs xdg-desktop-portal and xdg-desktop-portal-kde: run scripts/setup");
    return QString();
}

bool GnomeSession::start()
{
    // GNOME Shell asks the system bus for accounts, power and the like; a bus of its
    // own answers nothing, so it carries on without them.
    QString error;
    // The system bus comes first because the shell's environment carries its address.
    m_systemBusAddress =
        startPrivateBus(m_processes, m_folder + QStringLiteral("/system-bus"), sessionEnvironment(), &error);
    if (m_systemBusAddress.isEmpty())
        return fail(error);
    if (!startBus())
        return false;
    // dconf keeps the settings (as in a GNOME login, where it is started on demand);
    // started here, so that it is stopped with the session.
    const QString dconfLog = m_folder + QStringLiteral("/dconf.log");
    // The bus name is awaited only when the process started; either failure reports the tail of
    // dconf.log.
    if (!startClient(serviceExecutable(QStringLiteral("ca.desrt.dconf")), {}, sessionEnvironment(),
                     QStringLiteral("dconf.log"))
        || !waitForBusName(m_busAddress, QStringLiteral("ca.desrt.dconf"), 10000))
        return fail(QStringLiteral("dconf-service did not come up; its log: ") + logTail(dconfLog));

    const QString socket = QStringLiteral("gnome-test");
    QProcessEnvironment environment = sessionEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBusAddress);
    const QString log = m_folder + QStringLiteral("/gnome-shell.log");
    QProcess *shell = m_processes.start(QStringLiteral("gnome-shell"),
                                        {QStringLiteral("--headless"), QStringLiteral("--wayland"),
                                         QStringLiteral("--virtual-monitor"),
                                         QStringLiteral("%1x%2").arg(outputWidth).arg(outputHeight),
                                         QStringLiteral("--wayland-display"), socket},
                                        environment, log);
    if (!shell)
        return fail(QStringLiteral("gnome-shell did not start"));

    // Mutter tells which X display its XWayland took.
    static const QRegularExpression publicDisplay(QStringLiteral("Using public X11 display (:\\d+)"));
    // The whole start is bounded, whatever hangs.
    const QDeadlineTimer deadline(60000);
    // Ends once the display is found, the deadline passes or the shell exits; each round rereads
    // up to 1 MiB (1 << 20) of the log.
    while (m_xDisplay.isEmpty() && !deadline.hasExpired() && shell->state() == QProcess::Running) {
        const QRegularExpressionMatch match = publicDisplay.match(logTail(log, 1 << 20));
        if (match.hasMatch())
            m_xDisplay = match.captured(1);
        else
            QTest::qWait(50);
    }
    // The socket and org.gnome.Shell share what remains of the 60 seconds; RemoteDesktop then gets
    // 10 seconds of its own.
    if (m_xDisplay.isEmpty() || !waitForWaylandSocket(socket, int(deadline.remainingTime()))
        || !waitForBusName(m_busAddress, QStringLiteral("org.gnome.Shell"), int(deadline.remainingTime()))
        || !waitForBusName(m_busAddress, QStringLiteral("org.gnome.Mutter.RemoteDesktop"), 10000))
        return fail(QStringLiteral("GNOME Shell did not come up; its log: ") + logTail(log));
    // Mutter lets X clients in with a cookie in a file of the runtime directory.
    const QStringList cookies =
        QDir(m_runtime).entryList({QStringLiteral(".mutter-Xwaylandauth.*")}, QDir::Files | QDir::Hidden);
    // Without a cookie m_xAuthority stays empty, and placeInSession then sets no XAUTHORITY.
    if (!cookies.isEmpty())
        m_xAuthority = m_runtime + QLatin1Char('/') + cookies.constFirst();
    // Starting at -1 makes the loop run at least once; each xwininfo is bounded to 5 seconds and
    // retried every 100 ms until it exits 0 or the deadline passes.
    int status = -1;
    while (status != 0 && !deadline.hasExpired()) {
        run(QStringLiteral("xwininfo"), {QStringLiteral("-root")}, &status, 5000);
        if (status != 0)
            QTest::qWait(100);
    }
    if (status != 0)
        return fail(QStringLiteral("GNOME Shell's XWayland did not answer; its log: ") + logTail(log));

    // One remote-desktop session for every key and click: Mutter ends it when the
    // connection that made it goes.
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, m_connectionName);
    // The named connection made above is the one call() uses, so the session lives exactly as long
    // as that connection.
    const QDBusReply<QDBusObjectPath> created = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
        QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("CreateSession")));
    if (!created.isValid())
        return fail(QStringLiteral("Mutter made no remote-desktop session: ") + created.error().message());
    // call() addresses this object path for every key, click, Start and Stop.
    m_remoteSession = created.value().path();
    if (!call(QStringLiteral("Start"), {}))
        return fail(QStringLiteral("Mutter did not start its remote-desktop session"));

    // It starts in the overview, which would take the keys.
    while (overviewActive() && !deadline.hasExpired()) {
        // Escape is pressed and released through the remote session, then checked again after 200
        // ms, bounded by the deadline.
        pressKeys({keysymEscape});
        QTest::qWait(200);
    }
    if (overviewActive())
        return fail(QStringLiteral("GNOME Shell stayed in its overview"));

    const QString keysLog = m_folder + QStringLiteral("/gsd-media-keys.log");
    // The wait gets at least 1000 ms even if the deadline has already passed (qMax of the
    // remaining time and 1000).
    if (!startClient(kMediaKeys, {}, clientEnvironment(), QStringLiteral("gsd-media-keys.log"))
        || !waitForBusName(m_busAddress, QStringLiteral("org.gnome.SettingsDaemon.MediaKeys"),
                           int(qMax<qint64>(deadline.remainingTime(), 1000))))
        return fail(QStringLiteral("gsd-media-keys did not come up; its log: ") + logTail(keysLog));
    // The portal starts only when the session was made with kdePortal.
    return !m_kdePortal || startKdePortal();
}

bool GnomeSession::call(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                                          m_remoteSession,
                                                          QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                                                          method);
    message.setArguments(arguments);
    // Blocks for up to 5 seconds; an error reply or a timeout gives false.
    const QDBusMessage reply = QDBusConnection(m_connectionName).call(message, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool GnomeSession::pressKeys(const QList<quint32> &keysyms)
{
    bool sent = true;
    // The call comes before "&& sent", so every key is still sent after a failure. For {Control_L,
    // Alt_L, X} there are six calls: the three presses, then X, Alt and Control released.
    for (const quint32 keysym : keysyms)
        sent = call(QStringLiteral("NotifyKeyboardKeysym"), {keysym, true}) && sent;
    for (auto keysym = keysyms.crbegin(); keysym != keysyms.crend(); ++keysym)
        sent = call(QStringLiteral("NotifyKeyboardKeysym"), {*keysym, false}) && sent;
    return sent;
}

bool GnomeSession::click(int x, int y)
{
    // Absolute motion needs a screen cast stream; relative motion is taken as it is,
    // and the pointer stops at the monitor's edges, so a corner is a known start. Not
    // the top left one: that opens the overview.
    const QString move = QStringLiteral("NotifyPointerMotionRelative");
    // The first move of (5120, 3200) pins the pointer to the bottom-right corner (1279, 799); the
    // second moves it by the offset from there. For click(640, 400) that is (-639, -399), landing
    // on (640, 400).
    const bool moved = call(move, {4.0 * outputWidth, 4.0 * outputHeight})
                       && call(move, {double(x - (outputWidth - 1)), double(y - (outputHeight - 1))});
    QTest::qWait(200);
    // The release is sent only if the press succeeded; a failed move does not stop the click.
    const bool pressed = call(QStringLiteral("NotifyPointerButton"), {kLeftButton, true})
                         && call(QStringLiteral("NotifyPointerButton"), {kLeftButton, false});
    return moved && pressed;
}

bool GnomeSession::overviewActive()
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
                                                          QStringLiteral("/org/gnome/Shell"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    // Properties.Get takes the interface name, then the property name.
    message << QStringLiteral("org.gnome.Shell") << QStringLiteral("OverviewActive");
    const QDBusReply<QDBusVariant> reply = QDBusConnection(m_connectionName).call(message, QDBus::Block, 5000);
    // Any error, including no answer within 5 seconds, reads as no overview.
    return reply.isValid() && reply.value().variant().toBool();
}

QImage GnomeSession::picture(const QString &path)
{
    // GNOME Shell answers its screenshot call to GNOME's own screenshot tool only.
    QDBusConnection bus(m_connectionName);
    // The shell's check is passed by owning this name on the same connection that makes the call.
    bus.registerService(QStringLiteral("org.gnome.Screenshot"));
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
    // Screenshot takes include-cursor, flash and file name; both flags are off.
    message << false << false << path;
    const QDBusMessage reply = bus.call(message, QDBus::Block, 20000);
    // The reply is (success, file written); a false first value gives a null picture.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || !reply.arguments().first().toBool())
        return {};
    // The picture is read back from the file the shell reports, not from `path`.
    return QImage(reply.arguments().value(1).toString()).convertToFormat(QImage::Format_RGB32);
}

bool GnomeSession::gsettings(const QStringList &arguments, QByteArray *output)
{
    int status = -1;
    // Uses run()'s default 20-second bound; the output is handed back even when gsettings fails.
    const QByteArray printed = run(QStringLiteral("gsettings"), arguments, &status);
    if (output)
        *output = printed;
    return status == 0;
}
