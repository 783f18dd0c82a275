/*
 * Builds the FallbackHotkeyRegistrar that decides how the global shortcut is taken. It receives
 * the shortcut facts read from the environment and the session bus, plus a function that makes the
 * registrar for a chosen path. In an X11 session where the grab can be created, that function
 * yields the X11 registrar. Otherwise it maps the portal and KDE paths to their registrars and any
 * other path to the unavailable one.
 */
#include "platform/gui/hotkeyregistrarfactory.h"

#include "platform/appid.h"
#include "platform/gui/fallbackhotkeyregistrar.h"
#include "platform/gui/kglobalaccelhotkeyregistrar.h"
#include "platform/gui/portalhotkeyregistrar.h"
#include "platform/gui/shortcutfacts.h"
#include "platform/gui/unavailablehotkeyregistrar.h"
#include "platform/gui/x11hotkeyregistrar.h"

std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrar()
{
    return createHotkeyRegistrar(DisplaySession::current(), QDBusConnection::sessionBus());
}

namespace {

std::unique_ptr<HotkeyRegistrar> wayRegistrar(ShortcutPath path, const QDBusConnection &bus)
{
    switch (path) {
    case ShortcutPath::Portal:
        return std::make_unique<PortalHotkeyRegistrar>(bus);
    case ShortcutPath::KdeGlobalShortcuts:
        return std::make_unique<KGlobalAccelHotkeyRegistrar>(bus, QStringLiteral(TARNIK_APP_ID));
    default:
        return std::make_unique<UnavailableHotkeyRegistrar>();
    }
}

} // namespace

std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrar(const DisplaySession &session, const QDBusConnection &bus)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!session.wayland) {
        // A null result from create falls through to the same choice a Wayland session gets.
        if (std::unique_ptr<HotkeyRegistrar> x11 = X11HotkeyRegistrar::create()) {
            // The grab is the only way here and never falls back: it is asked for once.
            auto grab = std::make_shared<std::unique_ptr<HotkeyRegistrar>>(std::move(x11));
            return std::make_unique<FallbackHotkeyRegistrar>(readShortcutFacts(environment, bus, true),
                                                             [grab](ShortcutPath) { return std::move(*grab); });
        }
    }
    return createHotkeyRegistrarWithoutX11(bus, environment);
}

std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrarWithoutX11(const QDBusConnection &bus,
                                                                 const QProcessEnvironment &environment)
{
    // The bus is captured by value, so the registrars made later share the same connection.
    return std::make_unique<FallbackHotkeyRegistrar>(readShortcutFacts(environment, bus, false),
                                                     [bus](ShortcutPath path) { return wayRegistrar(path, bus); });
}
