/*
 * Registers the dictation action and a cancel action with kglobalaccel over D-Bus and turns the
 * service's signals into firePress, fireRelease and fireCancel. registerShortcut enrols the
 * action, asks for its keys and checks that the service granted them. On the first success it
 * looks up the component's object path and subscribes to its press and release signals, which are
 * filtered by component and action. HeldKey drops the presses the service repeats while keys stay
 * down. The destructor unsubscribes and marks both actions inactive, freeing the keys while
 * leaving the actions listed.
 */
#include "platform/gui/kglobalaccelhotkeyregistrar.h"

#include "shortcut/keycodes.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcKdeHotkey, "tarnik.hotkey.kde")

namespace {

// The service's flags for setShortcut.
constexpr uint setPresent = 2;     // the action exists now: grab its keys
constexpr uint noAutoloading = 4;  // take these keys, not the ones stored for the action

// Used only in the log line when Escape cannot be taken.
const QString cancelKeyName = QStringLiteral("Escape");

} // namespace

// `boundMs` bounds each blocking call on the bus, in milliseconds.
KGlobalAccelHotkeyRegistrar::KGlobalAccelHotkeyRegistrar(const QDBusConnection &bus, const QString &component,
                                                         int boundMs)
    : m_bus(bus), m_component(component), m_boundMs(boundMs)
{
}

// Skips all D-Bus work once the application object is gone or the bus has dropped. The setInactive
// calls are sent without waiting for replies.
KGlobalAccelHotkeyRegistrar::~KGlobalAccelHotkeyRegistrar()
{
    if (!QCoreApplication::instance() || !m_bus.isConnected())
        return;
    listen(false);
    // Keeps the actions listed in the settings but lets the keys go, as a Plasma
    // program does when it quits.
    for (const auto &[action, name] : {std::pair{shortcutId, QStringLiteral("Start or finish dictation")},
                                       std::pair{cancelId, QStringLiteral("Cancel dictation")}}) {
        QDBusMessage inactive = QDBusMessage::createMethodCall(service, objectPath, interface,
                                                               QStringLiteral("setInactive"));
        inactive << actionId(action, name);
        m_bus.send(inactive);
    }
}

// Asks the bus daemon whether the name has an owner right now; a failed or timed-out call counts
// as not running.
bool KGlobalAccelHotkeyRegistrar::runsOn(const QDBusConnection &bus, int boundMs)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("NameHasOwner"));
    ask << service;
    const QDBusMessage reply = bus.call(ask, QDBus::Block, boundMs);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

// Combines the Qt key with Qt's modifier bits into one int, the form used in the service's key
// lists. For example, Control+Alt with key A gives Qt::Key_A | ControlModifier | AltModifier. A
// keypad key also carries KeypadModifier, and Super maps to MetaModifier.
std::optional<int> KGlobalAccelHotkeyRegistrar::keyOf(const Shortcut &shortcut)
{
    const std::optional<KeyCodes::QtKey> key = KeyCodes::qtKey(shortcut.keyCode);
    if (!key || key->key == Qt::Key_unknown)
        return std::nullopt;
    int combination = int(key->key);
    if (key->keypad)
        combination |= int(Qt::KeypadModifier);
    if (shortcut.modifiers & Shortcut::Control)
        combination |= int(Qt::ControlModifier);
    if (shortcut.modifiers & Shortcut::Alt)
        combination |= int(Qt::AltModifier);
    if (shortcut.modifiers & Shortcut::Shift)
        combination |= int(Qt::ShiftModifier);
    if (shortcut.modifiers & Shortcut::Super)
        combination |= int(Qt::MetaModifier);
    return combination;
}

// The same four strings identify the action to doRegister, setShortcut and setInactive.
QStringList KGlobalAccelHotkeyRegistrar::actionId(const QString &action, const QString &friendlyName) const
{
    // Component and action, each by its id and by the name the settings show.
    return {m_component, action, QStringLiteral("Tarnik"), friendlyName};
}

// doRegister comes first so that the service knows the action before setShortcut; an empty `keys`
// clears the action's keys. The reply's key list arrives either as an unparsed QDBusArgument of
// signature "ai" or already as a QList<int>, and both forms are accepted.
std::optional<QList<int>> KGlobalAccelHotkeyRegistrar::setKeys(const QStringList &action, const QList<int> &keys)
{
    QDBusMessage enrol = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("doRegister"));
    enrol << action;
    const QDBusMessage enrolled = m_bus.call(enrol, QDBus::Block, m_boundMs);
    if (enrolled.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcKdeHotkey, "doRegister: %s", qUtf8Printable(enrolled.errorMessage()));
        return std::nullopt;
    }
    QDBusMessage set = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("setShortcut"));
    // The QList<int> is marshalled as the "ai" argument the method expects.
    set << action << QVariant::fromValue(keys) << uint(setPresent | noAutoloading);
    const QDBusMessage reply = m_bus.call(set, QDBus::Block, m_boundMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(lcKdeHotkey, "setShortcut: %s", qUtf8Printable(reply.errorMessage()));
        return std::nullopt;
    }
    const QVariant value = reply.arguments().constFirst();
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()
        && value.value<QDBusArgument>().currentSignature() == QLatin1String("ai"))
        return qdbus_cast<QList<int>>(value);
    if (value.metaType() == QMetaType::fromType<QList<int>>())
        return value.value<QList<int>>();
    qCWarning(lcKdeHotkey, "setShortcut answered with something else than a key list");
    return std::nullopt;
}

// Clears the bound state and the held key first, so a failed call leaves nothing reported as
// registered. Success needs the service to return the requested combination. A reply without it
// means another action owns those keys, so the request is withdrawn. The component path is fetched
// and the signals subscribed only on the first success; later calls reuse them.
bool KGlobalAccelHotkeyRegistrar::registerShortcut(const Shortcut &shortcut)
{
    m_bound = false;
    m_held.reset();
    const QStringList action = actionId(shortcutId, QStringLiteral("Start or finish dictation"));
    const std::optional<int> key = keyOf(shortcut);
    if (!key || !m_bus.isConnected()) {
        // Drops the one registered before; refused either way.
        if (m_bus.isConnected())
            setKeys(action, {});
        return false;
    }
    const std::optional<QList<int>> keys = setKeys(action, {*key});
    if (!keys)
        return false;
    // The service keeps the keys only when no other action holds them.
    if (!keys->contains(*key)) {
        qCInfo(lcKdeHotkey, "the keys are held by another program's shortcut");
        setKeys(action, {});
        return false;
    }
    // m_componentPath stays set for the object's life, so listening is set up only once.
    if (m_componentPath.isEmpty()) {
        QDBusMessage get = QDBusMessage::createMethodCall(service, objectPath, interface,
                                                          QStringLiteral("getComponent"));
        get << m_component;
        const QDBusMessage reply = m_bus.call(get, QDBus::Block, m_boundMs);
        // value(0) of an error reply is an invalid QVariant, which also fails the type check
        // below.
        const QVariant path = reply.arguments().value(0);
        if (reply.type() != QDBusMessage::ReplyMessage || path.metaType() != QMetaType::fromType<QDBusObjectPath>()) {
            qCWarning(lcKdeHotkey, "getComponent: %s", qUtf8Printable(reply.errorMessage()));
            setKeys(action, {});
            return false;
        }
        m_componentPath = path.value<QDBusObjectPath>().path();
        listen(true);
    }
    m_bound = true;
    qCInfo(lcKdeHotkey, "registered with KDE's global shortcuts");
    return true;
}

// Records the state in the base class even when nothing is bound, because pressed checks it. The
// request for Escape only goes out while the dictation action is registered. Turning the key off
// sends an empty list, which gives Escape back.
void KGlobalAccelHotkeyRegistrar::setCancelKeyActive(bool active)
{
    HotkeyRegistrar::setCancelKeyActive(active);
    if (!m_bound || !m_bus.isConnected())
        return;
    // Taken for a dictation's length only: kglobalaccel grabs the keys it holds from
    // every application.
    QList<int> keys;
    if (active)
        keys << int(Qt::Key_Escape);
    if (const auto set = setKeys(actionId(cancelId, QStringLiteral("Cancel dictation")), keys);
        active && (!set || !set->contains(int(Qt::Key_Escape))))
        qCInfo(lcKdeHotkey, "%s is held by another shortcut; cancel from the menu instead",
               qUtf8Printable(cancelKeyName));
}

// Connects or disconnects both component signals to the private slots taking the whole
// QDBusMessage. Does nothing before registerShortcut has learned the component path.
void KGlobalAccelHotkeyRegistrar::listen(bool on)
{
    if (m_componentPath.isEmpty())
        return;
    for (const auto &[signal, slot] : {std::pair{QStringLiteral("globalShortcutPressed"), SLOT(pressed(QDBusMessage))},
                                      std::pair{QStringLiteral("globalShortcutReleased"), SLOT(released(QDBusMessage))}}) {
        if (on)
            m_bus.connect(service, m_componentPath, componentInterface, signal, this, slot);
        else
            m_bus.disconnect(service, m_componentPath, componentInterface, signal, this, slot);
    }
}

// Signal arguments begin with the component id and the action id. Returns none for shorter
// messages, for another component, or while unbound.
std::optional<QString> KGlobalAccelHotkeyRegistrar::ownAction(const QDBusMessage &message) const
{
    const QList<QVariant> arguments = message.arguments();
    if (!m_bound || arguments.size() < 2 || arguments.at(0).toString() != m_component)
        return std::nullopt;
    return arguments.at(1).toString();
}

// A cancel press counts only while the cancel key is marked active.
void KGlobalAccelHotkeyRegistrar::pressed(const QDBusMessage &message)
{
    const std::optional<QString> action = ownAction(message);
    if (action == shortcutId) {
        // The service repeats the press while the keys stay down.
        if (m_held.press())
            firePress();
    } else if (action == cancelId && cancelKeyActive()) {
        fireCancel();
    }
}

// HeldKey's release is true only once per press, so a repeated release fires nothing.
void KGlobalAccelHotkeyRegistrar::released(const QDBusMessage &message)
{
    if (ownAction(message) == shortcutId && m_held.release())
        fireRelease();
}
