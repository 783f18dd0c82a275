#pragma once
/// A real GNOME Shell for one test: `gnome-shell --headless --wayland` on one virtual
/// 1280x800 monitor with XWayland, on a session bus and a system bus of its own, with
/// dconf and gnome-settings-daemon's media-keys plugin (which runs GNOME's custom
/// keyboard shortcuts), optionally with xdg-desktop-portal and KDE's backend alone;
/// and what a test asks of it: GSettings, keys and clicks through Mutter's
/// RemoteDesktop interface, and pictures through GNOME Shell's screenshot call.

#include "desktopsession.h"

#include <QImage>
#include <QList>

class GnomeSession final : public DesktopSession {
public:
    // X keysyms.
    static constexpr quint32 keysymControlL = 0xffe3;
    static constexpr quint32 keysymAltL = 0xffe9;
    static constexpr quint32 keysymX = 0x0078;
    static constexpr quint32 keysymEscape = 0xff1b;

    GnomeSession(const QProcessEnvironment &user, bool kdePortal);
    ~GnomeSession() override;

    /// What is missing to run GNOME Shell here, or empty.
    static QString unavailableReason(bool kdePortal);

    /// Starts the buses, GNOME Shell (out of its overview), the media-keys plugin (and
    /// the portal); false with the reason in error().
    bool start();

    /// Runs `gsettings` in the session (through dconf on its bus); true when it succeeded.
    bool gsettings(const QStringList &arguments, QByteArray *output = nullptr);
    /// Presses `keysyms` in order and releases them in the reverse order.
    bool pressKeys(const QList<quint32> &keysyms);
    /// A left click at a point of the monitor.
    bool click(int x, int y);
    /// The monitor as a picture (null when GNOME Shell gave none), saved to `path`.
    QImage picture(const QString &path);
    /// Whether GNOME Shell shows its overview.
    bool overviewActive();

private:
    bool call(const QString &method, const QVariantList &arguments);

    bool m_kdePortal;
    QString m_systemBusAddress;
    QString m_connectionName;
    QString m_remoteSession;
};
