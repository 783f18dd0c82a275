#include "platform/gui/portaltrigger.h"

#include "shortcut/keycodes.h"

#include <QStringList>

// Last: Xlib defines macros (None, Bool, Status) that clash with names in Qt headers.
#include <X11/Xlib.h>

std::optional<QString> portalTrigger(const Shortcut &shortcut)
{
    const std::optional<quint32> keysym = KeyCodes::keysym(shortcut.keyCode);
    if (!keysym)
        return std::nullopt;
    // A table lookup in libX11; it needs no display. The names are the ones
    // xkbcommon uses too.
    const char *name = XKeysymToString(*keysym);
    if (!name)
        return std::nullopt;
    const QString key = QString::fromLatin1(name);
    for (const QChar c : key) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('_'))
            return std::nullopt;
    }

    QStringList parts;
    if (shortcut.modifiers & Shortcut::Control)
        parts << QStringLiteral("CTRL");
    if (shortcut.modifiers & Shortcut::Alt)
        parts << QStringLiteral("ALT");
    if (shortcut.modifiers & Shortcut::Shift)
        parts << QStringLiteral("SHIFT");
    if (shortcut.modifiers & Shortcut::Super)
        parts << QStringLiteral("LOGO");
    parts << key;
    return parts.join(QLatin1Char('+'));
}
