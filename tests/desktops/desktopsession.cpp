/*
 * Sets up a separate desktop session for tests inside a private folder under the user's
 * XDG_RUNTIME_DIR. The bus must be started first, because startBus stores the private D-Bus
 * address that sessionEnvironment then passes to every child, and startKdePortal waits on that
 * bus. waitForWaylandSocket records the display name that clientEnvironment hands to clients.
 * Child processes are started through m_processes and log into the session folder, and fail keeps
 * only the first error message.
 */
#include "desktopsession.h"

#include "privatebus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

DesktopSession::DesktopSession(const QProcessEnvironment &user, const QString &desktop)
    : m_user(user), m_runtime(user.value(QStringLiteral("XDG_RUNTIME_DIR"))), m_desktop(desktop),
      m_folder(m_runtime + QStringLiteral("/desktop"))
{
    QDir().mkpath(m_folder);
    // Restricts the folder, which holds the bus socket, logs and portal files, to its owner.
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

DesktopSession::~DesktopSession() = default;

bool DesktopSession::fail(const QString &message)
{
    // Later failures never overwrite the first message. Returning false lets callers write "return
    // fail(...)".
    if (m_error.isEmpty())
        m_error = message;
    return false;
}

QProcessEnvironment DesktopSession::sessionEnvironment() const
{
    QProcessEnvironment environment = m_user;
    // Strips display, bus, session and preload variables inherited from the outer environment, so
    // children cannot reach the outer session's display or bus. The private bus address is added
    // back only once startBus has set it.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS",
                             "DBUS_SYSTEM_BUS_ADDRESS", "SWAYSOCK", "XAUTHORITY", "SESSION_MANAGER",
                             "TARNIK_TEST_STAGE", "LD_PRELOAD"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), m_desktop);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    if (!m_busAddress.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    return environment;
}

QProcessEnvironment DesktopSession::clientEnvironment() const
{
    QProcessEnvironment environment = sessionEnvironment();
    // WAYLAND_DISPLAY is always set, and it is empty until waitForWaylandSocket succeeds. DISPLAY
    // and XAUTHORITY are set only when known.
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
    if (!m_xDisplay.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    if (!m_xAuthority.isEmpty())
        environment.insert(QStringLiteral("XAUTHORITY"), m_xAuthority);
    return environment;
}

QByteArray DesktopSession::run(const QString &program, const QStringList &arguments, int *exitCode,
                               int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    // Standard input is the null device, so a program that reads input gets end of file instead of
    // waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // On timeout the process is stopped and the caller gets exit code -1 and empty output. A crash
    // also reports -1, so -1 cannot tell a timeout from a crash.
    if (!process.waitForFinished(timeoutMs)) {
        SessionProcesses::stop(process);
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

QProcess *DesktopSession::startClient(const QString &program, const QStringList &arguments,
                                      const QProcessEnvironment &environment, const QString &logName)
{
    return m_processes.start(program, arguments, environment, m_folder + QLatin1Char('/') + logName);
}

bool DesktopSession::startBus()
{
    QString error;
    // The bus socket lives in the session folder. An empty address means failure, and the message
    // then comes from startPrivateBus.
    m_busAddress = startPrivateBus(m_processes, m_folder + QStringLiteral("/bus"), sessionEnvironment(), &error);
    return m_busAddress.isEmpty() ? fail(error) : true;
}

bool DesktopSession::startKdePortal()
{
    const QString backend = serviceExecutable(QStringLiteral("org.freedesktop.impl.portal.desktop.kde"));
    const QString frontend = serviceExecutable(QStringLiteral("org.freedesktop.portal.Desktop"));
    if (backend.isEmpty() || frontend.isEmpty())
        return fail(QStringLiteral("needs xdg-desktop-portal and xdg-desktop-portal-kde: run scripts/setup"));

    QProcessEnvironment environment = clientEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // The backend has to own its bus name (waited for up to 20 s) before the frontend starts.
    if (!startClient(backend, {}, environment, QStringLiteral("portal-kde.log"))
        || !waitForBusName(m_busAddress, QStringLiteral("org.freedesktop.impl.portal.desktop.kde"), 20000))
        return fail(QStringLiteral("xdg-desktop-portal-kde did not come up; its log: ")
                    + logTail(m_folder + QStringLiteral("/portal-kde.log")));

    // Only KDE's backend is offered: the frontend takes backends from this folder.
    const QString portals = m_folder + QStringLiteral("/portals");
    QDir().mkpath(portals);
    // QFile::copy does not overwrite an existing file, so a kde.portal left by an earlier run is
    // removed first.
    QFile::remove(portals + QStringLiteral("/kde.portal"));
    if (!QFile::copy(QStringLiteral("/usr/share/xdg-desktop-portal/portals/kde.portal"),
                     portals + QStringLiteral("/kde.portal")))
        return fail(QStringLiteral("no kde.portal: run scripts/setup"));
    // Rebuilt from scratch so the QT_QPA_PLATFORM setting given to the backend is not passed to
    // the frontend.
    environment = clientEnvironment();
    environment.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), portals);
    if (!startClient(frontend, {QStringLiteral("--verbose")}, environment, QStringLiteral("portal.log"))
        || !waitForBusName(m_busAddress, QStringLiteral("org.freedesktop.portal.Desktop"), 20000))
        return fail(QStringLiteral("xdg-desktop-portal did not come up; its log: ")
                    + logTail(m_folder + QStringLiteral("/portal.log")));
    return true;
}

bool DesktopSession::waitForWaylandSocket(const QString &name, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    // Polls every 50 ms. QTest::qWait keeps events processed between checks, and the display name
    // is only stored once the socket exists.
    while (!QFileInfo::exists(m_runtime + QLatin1Char('/') + name)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    m_waylandDisplay = name;
    return true;
}
