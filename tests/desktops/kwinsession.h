#pragma once
/// A real KWin (KDE Plasma's compositor) for one test: `kwin_wayland --virtual` on
/// one 1280x800 output with XWayland, on a session bus of its own where KWin itself
/// offers KDE's global shortcuts (kglobalaccel), optionally with xdg-desktop-portal
/// and KDE's backend; and what a test asks of it: keys pressed (and held) through
/// KWin's fake-input protocol and pictures of the output (KWin's ScreenShot2).

#include "desktopsession.h"

#include <QImage>
#include <QList>

class KwinSession final : public DesktopSession {
public:
    // Evdev key codes.
    static constexpr int keyLeftCtrl = 29;
    static constexpr int keyLeftAlt = 56;
    static constexpr int keyX = 45;

    KwinSession(const QProcessEnvironment &user, bool portal);

    /// What is missing to run KWin here, or empty.
    static QString unavailableReason(bool portal);

    /// Starts the bus, KWin (and the portal); false with the reason in error().
    bool start();

    /// Presses `codes` in order, holds them `holdMs`, releases them in the reverse
    /// order; true once KWin took them.
    bool pressKeys(const QList<int> &codes, int holdMs = 60);
    /// The same without waiting: the helper's process, which ends once the keys are
    /// released (stopped with the session).
    QProcess *holdKeys(const QList<int> &codes, int holdMs);
    /// The output as a picture (null when KWin gave none), saved to `path` when given.
    QImage picture(const QString &path = QString());

private:
    bool m_portal;
};
