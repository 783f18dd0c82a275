#pragma once
/// The registrar for the way this desktop offers (see shortcutpath.h), falling back
/// to the next way down when the GlobalShortcuts portal gives no usable answer to
/// the first registration: an error, silence within its time, or an answer without
/// the shortcut. A desktop whose portal is there but cannot bind (a GNOME session
/// with only KDE's backend installed, a Plasma whose portal answers in a form not
/// understood) so still ends with a working way, or with the sentence that says what
/// to bind, never waiting for nothing. Once the portal has bound a shortcut, a later
/// refusal is the desktop's answer to that one shortcut and the way stays.

#include "platform/hotkeyregistrar.h"

#include <functional>
#include <memory>

class FallbackHotkeyRegistrar final : public HotkeyRegistrar {
public:
    /// Makes the registrar of a way; null for a way without one (GNOME's keybinding,
    /// or none), where every registration is refused.
    using Make = std::function<std::unique_ptr<HotkeyRegistrar>(ShortcutPath)>;

    FallbackHotkeyRegistrar(const ShortcutFacts &facts, Make make);

    bool registerShortcut(const Shortcut &shortcut) override;
    Refusal lastRefusal() const override;
    bool offersGlobalShortcut() const override;
    bool reportsRelease() const override;
    void setCancelKeyActive(bool active) override;
    ShortcutPath path() const override { return m_path; }
    QString pathAdvice(const QString &keys, const QString &command) const override;
    void setGnomeEntry(bool present) override { m_facts.gnomeEntry = present; }

    const ShortcutFacts &facts() const { return m_facts; }

private:
    void use(ShortcutPath path);

    ShortcutFacts m_facts;
    Make m_make;
    ShortcutPath m_path = ShortcutPath::None;
    std::unique_ptr<HotkeyRegistrar> m_current;
    bool m_portalBound = false;
};
