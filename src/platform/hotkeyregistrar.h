#pragma once
/// Makes the dictation shortcut a system-wide hotkey and calls back when it is
/// pressed, whichever application has the keyboard focus. One hotkey at a time:
/// every registration first drops the one registered before, so a refused
/// registration leaves none. Implementations live in platform/gui and are chosen by
/// createHotkeyRegistrar(); this interface needs no GUI.

#include "shortcut/shortcut.h"

#include <functional>

class HotkeyRegistrar {
public:
    virtual ~HotkeyRegistrar() = default;

    /// Drops the current hotkey, then registers `shortcut` as the only one. True when
    /// the system accepted it; false when another application holds the combination
    /// or no hotkey can be registered here.
    virtual bool registerShortcut(const Shortcut &shortcut) = 0;

    /// False where this desktop lets no program register a global shortcut at all
    /// (as opposed to one combination being held by another program).
    virtual bool offersGlobalShortcut() const { return true; }

    /// Called on the main thread for every press of the registered hotkey; a press
    /// arriving while it is empty does nothing.
    std::function<void()> onPress;

protected:
    HotkeyRegistrar() = default;
    HotkeyRegistrar(const HotkeyRegistrar &) = delete;
    HotkeyRegistrar &operator=(const HotkeyRegistrar &) = delete;

    /// For implementations: runs `onPress` if it is set.
    void firePress()
    {
        // A copy, so a callback that replaces onPress does not destroy itself mid-call.
        if (const std::function<void()> callback = onPress)
            callback();
    }
};
