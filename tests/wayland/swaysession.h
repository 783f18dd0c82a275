#pragma once
/// A headless sway for one test, run as the current user (sway refuses root), with
/// or without XWayland, on one 1280x800 output, in a given runtime directory; and
/// what a test asks of it: running a program inside the session, the window tree and
/// its focus, pictures of the output (grim) and left clicks through a virtual pointer.
/// Stopped by its process id; every wait is bounded.

#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

class SwaySession final {
public:
    static constexpr int outputWidth = 1280;
    static constexpr int outputHeight = 800;

    SwaySession(const QString &runtimeDirectory, bool xwayland);
    ~SwaySession();
    SwaySession(const SwaySession &) = delete;
    SwaySession &operator=(const SwaySession &) = delete;

    /// What is missing to run sway here, or empty.
    static QString unavailableReason();

    /// Starts sway and waits for its sockets (and XWayland's display); false with the
    /// reason in error().
    bool start();
    QString error() const { return m_error; }

    /// The socket name for WAYLAND_DISPLAY (inside the runtime directory).
    QString waylandDisplay() const { return m_waylandDisplay; }
    /// XWayland's display (":N"), empty without XWayland.
    QString xDisplay() const { return m_xDisplay; }
    /// The environment a client of this session runs with.
    QProcessEnvironment clientEnvironment() const;

    /// Runs a sway command (swaymsg); true when sway accepted it.
    bool command(const QString &text);
    /// The window tree (swaymsg -t get_tree).
    QJsonObject tree();
    /// The focused window of the tree, or an empty object.
    QJsonObject focused();
    /// Waits (bounded) until the focused window has this Wayland app id or X11 class.
    bool waitForFocus(const QString &appId, int milliseconds);
    /// The whole output as a picture, saved to `path` too when given.
    QImage picture(const QString &path = QString());
    /// A left click at a point of the output.
    bool click(int x, int y);
    /// Runs a program of the session to its end (bounded); its standard output.
    QByteArray run(const QString &program, const QStringList &arguments, int *exitCode = nullptr);

private:
    QString m_runtime;
    bool m_xwayland;
    QString m_waylandDisplay;
    QString m_xDisplay;
    QString m_ipcSocket;
    QString m_error;
    QProcess m_sway;
};
