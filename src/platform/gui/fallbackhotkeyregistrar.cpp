#include "platform/gui/fallbackhotkeyregistrar.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHotkeyPath, "tarnik.hotkey")

FallbackHotkeyRegistrar::FallbackHotkeyRegistrar(const ShortcutFacts &facts, Make make)
    : m_facts(facts), m_make(std::move(make))
{
    use(chooseShortcutPath(m_facts));
}

void FallbackHotkeyRegistrar::use(ShortcutPath path)
{
    m_path = path;
    m_current = m_make ? m_make(path) : nullptr;
    if (!m_current)
        return;
    // The inner registrar reports through this one's callbacks, which the owner
    // may replace at any time.
    m_current->onPress = [this] { firePress(); };
    m_current->onRelease = [this] { fireRelease(); };
    m_current->onCancel = [this] { fireCancel(); };
    m_current->setCancelKeyActive(cancelKeyActive());
}

bool FallbackHotkeyRegistrar::registerShortcut(const Shortcut &shortcut)
{
    if (!m_current)
        return false;
    const bool accepted = m_current->registerShortcut(shortcut);
    if (m_path != ShortcutPath::Portal)
        return accepted;
    if (accepted) {
        m_portalBound = true;
        return true;
    }
    // Refused without asking (a key the portal cannot name), or refused by the
    // desktop after it bound before: its answer, not a portal that cannot bind.
    if (m_portalBound || m_current->lastRefusal() != Refusal::NotConfirmed)
        return false;
    m_facts.portalAnswer = ShortcutFacts::PortalAnswer::Nothing;
    const ShortcutPath next = chooseShortcutPath(m_facts);
    qCWarning(lcHotkeyPath, "the desktop portal bound nothing; using %s instead",
              qUtf8Printable(shortcutPathName(next)));
    use(next);
    return m_current && m_current->registerShortcut(shortcut);
}

HotkeyRegistrar::Refusal FallbackHotkeyRegistrar::lastRefusal() const
{
    return m_current ? m_current->lastRefusal() : Refusal::Taken;
}

bool FallbackHotkeyRegistrar::offersGlobalShortcut() const
{
    return m_current && m_current->offersGlobalShortcut();
}

bool FallbackHotkeyRegistrar::reportsRelease() const
{
    return m_current && m_current->reportsRelease();
}

void FallbackHotkeyRegistrar::setCancelKeyActive(bool active)
{
    HotkeyRegistrar::setCancelKeyActive(active);
    if (m_current)
        m_current->setCancelKeyActive(active);
}

QString FallbackHotkeyRegistrar::pathAdvice(const QString &keys, const QString &command) const
{
    return shortcutPathAdvice(m_path, m_facts, keys, command);
}
