#pragma once
/// The two grants on a Linux desktop. There is no permission dialog to ask: the
/// microphone counts as granted when the sound server offers a default input, and
/// typing into other windows when the session allows it, which on X11 means the
/// display has the XTEST extension and on Wayland that /dev/uinput is writable or
/// a driver that types through the desktop itself is installed (wtype on a wlroots
/// compositor, eitype on GNOME or KDE); no other client may type into another
/// there. Asking for either therefore means explaining: the prompt opens a help
/// page, permissions.html in the resource directory, that tells how to get each one. Create after the
/// QGuiApplication exists and use on the main thread.

#include "supervisor/permissionqueries.h"

#include <QObject>
#include <QString>

class DesktopPermissionQueries final : public PermissionQueries {
public:
    enum class Session { X11, Wayland, Other };

    /// `resourceDir` holds permissions.html; `uinputPath` is the device typing needs
    /// on Wayland.
    explicit DesktopPermissionQueries(const QString &resourceDir,
                                      QString uinputPath = QStringLiteral("/dev/uinput"));

    bool microphoneGranted() override;
    bool accessibilityGranted() override;
    /// Nothing to ask on Linux: answers on the next turn of the event loop with
    /// whether a default input exists. Dropped when this object goes first.
    void requestMicrophone(std::function<void(bool granted)> done) override;
    /// Opens the help page when a grant is missing; with both, shows nothing.
    void promptAccessibility() override;

    /// Opens the help page in the desktop's browser; false when it could not.
    bool openHelpPage() const;
    QString helpPage() const { return m_helpPage; }

    /// The kind of session this application runs in. An X client inside a Wayland
    /// session (XWayland) counts as Wayland: XTEST there reaches X clients only.
    static Session session();
    /// Whether typing into other windows is possible, from the session's facts.
    static bool typingPossible(Session session, bool displayHasXTest, bool uinputWritable);
    /// The application's X display offers the XTEST extension.
    static bool displayHasXTest();

private:
    const QString m_helpPage;
    const QString m_uinputPath;
    // Answers are queued to it; destroying it drops those still waiting.
    QObject m_receiver;
};
