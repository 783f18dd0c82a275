#pragma once
/// What a real desktop session run for one test has in common, whatever the
/// compositor: its folder (logs, message bus, the compositor's copy), the login
/// environment it shares with the program under test (runtime, home, configuration and
/// data folders, as for one user), its own session bus, its Wayland socket and XWayland
/// display, and running programs inside it.
/// Every program it starts is stopped by process id when it ends (15, then 9),
/// newest first; every wait is bounded.

#include "sessionprocesses.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class DesktopSession {
public:
    static constexpr int outputWidth = 1280;
    static constexpr int outputHeight = 800;

    /// `user` is the user's environment (XDG_RUNTIME_DIR, HOME, XDG_CONFIG_HOME, ...)
    /// that the desktop and the programs it starts run with; `desktop` is the
    /// session's XDG_CURRENT_DESKTOP ("KDE", "GNOME").
    DesktopSession(const QProcessEnvironment &user, const QString &desktop);
    virtual ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    QString error() const { return m_error; }
    /// The socket name for WAYLAND_DISPLAY (inside the runtime directory).
    QString waylandDisplay() const { return m_waylandDisplay; }
    /// XWayland's display (":N").
    QString xDisplay() const { return m_xDisplay; }
    /// The file XWayland's clients prove themselves with (XAUTHORITY), or empty.
    QString xAuthority() const { return m_xAuthority; }
    /// The session bus.
    QString busAddress() const { return m_busAddress; }
    /// The environment a program of this session runs with (without a Qt platform:
    /// the program picks its own, as at a user's login).
    QProcessEnvironment clientEnvironment() const;

    /// Runs a program of the session to its end (bounded); its standard output.
    QByteArray run(const QString &program, const QStringList &arguments, int *exitCode = nullptr,
                   int timeoutMs = 20000) const;
    /// Starts a program that runs while the session does, with its output in the
    /// session's folder under `logName`; null when it did not start.
    QProcess *startClient(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                          const QString &logName);

    /// The session's own folder: logs, bus, configuration of the compositor.
    QString folder() const { return m_folder; }

protected:
    /// The environment the session's own programs start with: the user's folders, the
    /// desktop's name, no display or bus of the machine's.
    QProcessEnvironment sessionEnvironment() const;
    /// Starts the session bus; false with the reason in error().
    bool startBus();
    /// Starts xdg-desktop-portal with KDE's backend alone (both on the session bus),
    /// as on a machine where only that backend is installed.
    bool startKdePortal();
    /// Waits (bounded) for the Wayland socket `name` in the runtime directory.
    bool waitForWaylandSocket(const QString &name, int milliseconds);
    bool fail(const QString &message);

    QProcessEnvironment m_user;
    QString m_runtime;
    QString m_desktop;
    QString m_folder;
    QString m_waylandDisplay;
    QString m_xDisplay;
    QString m_xAuthority;
    QString m_busAddress;
    QString m_error;
    SessionProcesses m_processes;
};
