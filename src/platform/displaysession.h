#pragma once
/// Which desktop session the process runs in, decided in one place from the
/// environment: whether it is a Wayland session, whether an X display (a plain X11
/// session or XWayland) is there, and so which Qt platform the windows use. The hotkey
/// choice, the overlay surface and the entry point all ask this unit.

#include <QByteArray>
#include <QProcessEnvironment>

struct DisplaySession {
    /// WAYLAND_DISPLAY is set, or the login manager says the session is Wayland.
    bool wayland = false;
    /// An X display is reachable through DISPLAY (X11 itself, or XWayland).
    bool x11 = false;
    /// A Wayland compositor is reachable through WAYLAND_DISPLAY.
    bool waylandDisplay = false;
    /// QT_QPA_PLATFORM asks for a platform that needs no display at all.
    bool displayless = false;

    static DisplaySession from(const QProcessEnvironment &environment);
    static DisplaySession current();

    /// Windows can be shown somewhere.
    bool anyDisplay() const { return x11 || waylandDisplay || displayless; }
    /// The Qt platform to pin: "xcb" wherever an X display is there (on Wayland the
    /// bypass panel is placed where asked and never takes the focus), "wayland" where
    /// only the compositor is, the displayless one asked for, or empty without any.
    QByteArray qtPlatform() const;

    /// The one line printed when the tray application has nowhere to show itself.
    static const char *noDisplayMessage();
};
