#pragma once
/// Makes the dictation shortcut a system-wide hotkey and calls back when it is
/// pressed, whichever application has the keyboard focus. One hotkey at a time:
/// every registration first drops the one registered before, so a refused
/// registration leaves none. Implementations live in platform/gui and are chosen by
/// createHotkeyRegistrar(); this interface needs no GUI.

#include "platform/shortcutpath.h"
#include "shortcut/shortcut.h"

#include <functional>

class HotkeyRegistrar {
public:
    virtual ~HotkeyRegistrar() = default;

    /// Drops the current hotkey, then registers `shortcut` as the only one. True when
    /// the system accepted it; false when another application holds the combination
    /// or no hotkey can be registered here.
    virtual bool registerShortcut(const Shortcut &shortcut) = 0;

    /// Why the last registration was refused.
    enum class Refusal {
        /// Another program holds the combination.
        Taken,
        /// The desktop was asked to bind it and did not confirm: the user declined,
        /// or no answer came in time.
        NotConfirmed,
    };
    virtual Refusal lastRefusal() const { return Refusal::Taken; }

    /// False where this desktop lets no program register a global shortcut at all
    /// (as opposed to one combination being held by another program).
    virtual bool offersGlobalShortcut() const { return true; }

    /// Called on the main thread for every press of the registered hotkey; a press
    /// arriving while it is empty does nothing. Key repeat while the keys are held is
    /// not a press.
    std::function<void()> onPress;
    /// Called on the main thread when the held hotkey is let go (for holding to talk).
    std::function<void()> onRelease;
    /// Called on the main thread when the cancel key (Escape) is pressed while it is
    /// taken, see setCancelKeyActive().
    std::function<void()> onCancel;

    /// Which way the shortcut reaches Tarnik, and what the user can do about it (see
    /// shortcutpath.h). `keys` names the shortcut, `command` the toggle command.
    virtual ShortcutPath path() const { return ShortcutPath::None; }
    virtual QString pathAdvice(const QString &keys, const QString &command) const
    {
        Q_UNUSED(keys)
        Q_UNUSED(command)
        return {};
    }
    /// Tells the registrar that Tarnik's entry in GNOME's keyboard shortcuts was added
    /// or removed (it changes what the user is told).
    virtual void setGnomeEntry(bool present) { Q_UNUSED(present) }

    /// Whether releases of the hotkey are reported, which holding to talk needs.
    virtual bool reportsRelease() const { return false; }
    /// Takes the cancel key for Tarnik while a dictation runs (true) and gives it back
    /// to the focused application afterwards (false). Where the desktop binds it once
    /// for good, this only decides whether its presses count.
    virtual void setCancelKeyActive(bool active) { m_cancelKeyActive = active; }
    bool cancelKeyActive() const { return m_cancelKeyActive; }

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
    void fireRelease()
    {
        if (const std::function<void()> callback = onRelease)
            callback();
    }
    void fireCancel()
    {
        if (const std::function<void()> callback = onCancel)
            callback();
    }

private:
    bool m_cancelKeyActive = false;
};
