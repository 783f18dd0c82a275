#include "platform/gui/hotkeyregistrarfactory.h"

#include "platform/gui/portalhotkeyregistrar.h"
#include "platform/gui/unavailablehotkeyregistrar.h"
#include "platform/gui/x11hotkeyregistrar.h"

std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrar()
{
    return createHotkeyRegistrar(DisplaySession::current(), QDBusConnection::sessionBus());
}

std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrar(const DisplaySession &session, const QDBusConnection &bus)
{
    if (!session.wayland) {
        if (auto x11 = X11HotkeyRegistrar::create())
            return x11;
    }
    return createHotkeyRegistrarWithoutX11(bus);
}

std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrarWithoutX11(const QDBusConnection &bus)
{
    if (PortalHotkeyRegistrar::offeredOn(bus))
        return std::make_unique<PortalHotkeyRegistrar>(bus);
    return std::make_unique<UnavailableHotkeyRegistrar>();
}
