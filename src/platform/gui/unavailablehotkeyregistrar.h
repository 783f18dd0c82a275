#pragma once
/// The registrar where no global hotkey can be registered (a Wayland session without
/// a usable shortcuts portal): every registration is refused, so the caller tells the
/// user, who can bind "tarnik --toggle" in the desktop's own shortcut settings.

#include "platform/hotkeyregistrar.h"

class UnavailableHotkeyRegistrar final : public HotkeyRegistrar {
public:
    bool registerShortcut(const Shortcut &) override { return false; }
    bool offersGlobalShortcut() const override { return false; }
};
