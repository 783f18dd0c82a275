#pragma once
/// Which way the dictation shortcut reaches Tarnik on this desktop, decided from a
/// few facts about the session, and how that way is named to the user. A plain
/// function, so a table of desktops drives it directly. Qt Core only.
///
/// The ways, best first where several exist:
/// - an X11 session grabs the keys itself;
/// - a Wayland desktop with the GlobalShortcuts portal binds them for Tarnik, once it
///   has answered with a binding;
/// - KDE Plasma's own global shortcuts service (kglobalaccel), for a Plasma whose
///   portal gave nothing usable;
/// - on GNOME without the portal, a custom keybinding in GNOME's keyboard settings
///   that runs "tarnik --toggle" (presses only: GNOME reports no release);
/// - otherwise the user binds "tarnik --toggle" in the desktop's own settings.

#include <QString>

enum class ShortcutPath { X11Grab, Portal, KdeGlobalShortcuts, GnomeKeybinding, None };

struct ShortcutFacts {
    enum class Desktop { Other, Gnome, Kde, Wlroots };
    /// How the GlobalShortcuts portal answered a registration.
    enum class PortalAnswer {
        /// Not asked (yet).
        NotAsked,
        /// It reported the shortcut bound.
        Bound,
        /// No binding within its time: an error, silence, a refusal or an empty list.
        Nothing,
    };

    /// An X11 session whose display takes key grabs.
    bool x11Grab = false;
    Desktop desktop = Desktop::Other;
    /// GNOME Shell's major version, 0 when unknown.
    int gnomeShellVersion = 0;
    /// The portal's GlobalShortcuts version, 0 when it has none.
    int portalVersion = 0;
    PortalAnswer portalAnswer = PortalAnswer::NotAsked;
    /// org.kde.kglobalaccel runs on the session bus (owned, not merely activatable).
    bool kglobalaccel = false;
    /// GNOME's custom keybinding schema is installed.
    bool gnomeSchema = false;
    /// Tarnik's own entry is among GNOME's custom keybindings.
    bool gnomeEntry = false;

    bool operator==(const ShortcutFacts &) const = default;
};

/// The desktop named by XDG_CURRENT_DESKTOP (a colon-separated list, e.g.
/// "ubuntu:GNOME").
ShortcutFacts::Desktop desktopFromCurrentDesktop(const QString &value);

/// Whether the portal is worth asking here. GNOME Shell before 48 has no
/// GlobalShortcuts of its own: a portal that offers the interface there hands the call
/// to another desktop's backend (KDE's, when installed), which cannot bind anything
/// without that desktop running.
bool portalWorthAsking(const ShortcutFacts &facts);

/// The way to use, given what is known. With the portal not asked yet, the portal
/// where it is worth asking; after it gave nothing, the next way down.
ShortcutPath chooseShortcutPath(const ShortcutFacts &facts);

/// The way's name, as the setup window and "tarnik --hardware" show it.
QString shortcutPathName(ShortcutPath path);

/// What the user can do on this way, or where a better one exists: one or two whole
/// sentences, or empty when there is nothing to do. `keys` names the shortcut
/// (Control-Alt-X), `command` the toggle command.
QString shortcutPathAdvice(ShortcutPath path, const ShortcutFacts &facts, const QString &keys,
                           const QString &command);
