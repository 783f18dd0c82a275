#include "platform/gui/hotkeyregistrarfactory.h"

#include "platform/gui/unavailablehotkeyregistrar.h"
#include "platform/gui/x11hotkeyregistrar.h"

std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrar()
{
    if (auto x11 = X11HotkeyRegistrar::create())
        return x11;
    return std::make_unique<UnavailableHotkeyRegistrar>();
}
