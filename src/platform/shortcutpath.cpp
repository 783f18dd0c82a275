#include "platform/shortcutpath.h"

#include <QStringList>

ShortcutFacts::Desktop desktopFromCurrentDesktop(const QString &value)
{
    using Desktop = ShortcutFacts::Desktop;
    const QStringList names = value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        if (name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0)
            return Desktop::Gnome;
        if (name.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0)
            return Desktop::Kde;
        for (const char *wlroots : {"sway", "river", "Hyprland", "wlroots", "labwc", "Wayfire"}) {
            if (name.compare(QLatin1String(wlroots), Qt::CaseInsensitive) == 0)
                return Desktop::Wlroots;
        }
    }
    return Desktop::Other;
}

bool portalWorthAsking(const ShortcutFacts &facts)
{
    if (facts.portalVersion < 1)
        return false;
    const bool oldGnome = facts.desktop == ShortcutFacts::Desktop::Gnome && facts.gnomeShellVersion > 0
        && facts.gnomeShellVersion < 48;
    return !oldGnome;
}

ShortcutPath chooseShortcutPath(const ShortcutFacts &facts)
{
    if (facts.x11Grab)
        return ShortcutPath::X11Grab;
    if (portalWorthAsking(facts) && facts.portalAnswer != ShortcutFacts::PortalAnswer::Nothing)
        return ShortcutPath::Portal;
    // The keybinding fires only under GNOME's own settings daemon, and KDE's service
    // grabs nothing on a GNOME session even where it runs.
    if (facts.desktop == ShortcutFacts::Desktop::Gnome)
        return facts.gnomeSchema ? ShortcutPath::GnomeKeybinding : ShortcutPath::None;
    if (facts.kglobalaccel)
        return ShortcutPath::KdeGlobalShortcuts;
    return ShortcutPath::None;
}

QString shortcutPathName(ShortcutPath path)
{
    switch (path) {
    case ShortcutPath::X11Grab:
        return QStringLiteral("X11 grab");
    case ShortcutPath::Portal:
        return QStringLiteral("GlobalShortcuts portal");
    case ShortcutPath::KdeGlobalShortcuts:
        return QStringLiteral("KDE global shortcuts");
    case ShortcutPath::GnomeKeybinding:
        return QStringLiteral("GNOME keyboard shortcut");
    case ShortcutPath::None:
        break;
    }
    return QStringLiteral("bind tarnik --toggle yourself");
}

QString shortcutPathAdvice(ShortcutPath path, const ShortcutFacts &facts, const QString &keys,
                           const QString &command)
{
    using Desktop = ShortcutFacts::Desktop;
    switch (path) {
    case ShortcutPath::X11Grab:
        return {};
    case ShortcutPath::Portal:
        return QStringLiteral("The desktop may ask you to confirm the keys, and you can change them in its "
                              "settings.");
    case ShortcutPath::KdeGlobalShortcuts:
        return QStringLiteral("It is listed as Tarnik under Shortcuts in System Settings, where you can change it.");
    case ShortcutPath::GnomeKeybinding:
        if (!facts.gnomeEntry)
            return QStringLiteral("Click \"Add to GNOME keyboard shortcuts\" in the setup window to make ") + keys
                + QStringLiteral(" start and finish dictation.");
        return QStringLiteral("GNOME reports presses only, so the shortcut starts and finishes dictation; change or "
                              "remove it under Keyboard Shortcuts in GNOME Settings.");
    case ShortcutPath::None:
        break;
    }
    QString advice = QStringLiteral("This desktop lets no program register a shortcut: bind a key to ") + command
        + QStringLiteral(" in its keyboard settings.");
    if (facts.desktop == Desktop::Gnome && !facts.gnomeSchema)
        advice += QStringLiteral(" With gnome-settings-daemon installed, Tarnik can add the key to GNOME's keyboard "
                                 "shortcuts for you.");
    else if (facts.desktop == Desktop::Wlroots)
        advice += QStringLiteral(" In sway, for example: bindsym Control+Mod1+x exec ") + command
            + QStringLiteral(".");
    return advice;
}
