#include "platform/gui/portalhotkeyregistrar.h"

#include "platform/gui/portaltrigger.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScopedValueRollback>
#include <QTimer>
#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcPortalHotkey, "tarnik.hotkey.portal")

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString description = QStringLiteral("Start or finish dictation");
const QString cancelDescription = QStringLiteral("Cancel dictation");
const QString cancelTrigger = QStringLiteral("Escape");
constexpr char sessionTokenName[] = "tarnik";

// The results of a Response, or none when the signal does not have the documented
// form (a peer's message is checked before it is read).
std::optional<std::pair<uint, QVariantMap>> readResponse(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).metaType() != QMetaType::fromType<uint>())
        return std::nullopt;
    const QVariant results = arguments.at(1);
    if (results.metaType() == QMetaType::fromType<QVariantMap>())
        return std::pair{arguments.at(0).toUInt(), results.toMap()};
    if (results.metaType() != QMetaType::fromType<QDBusArgument>()
        || results.value<QDBusArgument>().currentSignature() != QLatin1String("a{sv}"))
        return std::nullopt;
    return std::pair{arguments.at(0).toUInt(), qdbus_cast<QVariantMap>(results)};
}

// A path-valued result, which the portal sends as a string or an object path.
QString pathResult(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.metaType() == QMetaType::fromType<QString>())
        return value.toString();
    return {};
}

// The shortcut `id` in an a(sa{sv}) list a peer sent, or none when the value does not
// have that form.
std::optional<PortalShortcut> listedShortcut(const QVariant &value, const QString &id)
{
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(sa{sv})"))
        return std::nullopt;
    const auto shortcuts = qdbus_cast<QList<PortalShortcut>>(argument);
    const auto found = std::find_if(shortcuts.cbegin(), shortcuts.cend(),
                                    [&](const PortalShortcut &shortcut) { return shortcut.id == id; });
    if (found == shortcuts.cend())
        return std::nullopt;
    return *found;
}

// The shortcut `id` among the bound shortcuts of a CreateSession or BindShortcuts
// response.
std::optional<PortalShortcut> boundShortcut(const QVariantMap &results, const QString &id)
{
    return listedShortcut(results.value(QStringLiteral("shortcuts")), id);
}

} // namespace

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

PortalHotkeyRegistrar::PortalHotkeyRegistrar(const QDBusConnection &bus, Bounds bounds)
    : m_bus(bus), m_bounds(bounds)
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    m_bus.connect(service, objectPath, interface, QStringLiteral("Activated"), this,
                  SLOT(activated(QDBusMessage)));
    m_bus.connect(service, objectPath, interface, QStringLiteral("Deactivated"), this,
                  SLOT(deactivated(QDBusMessage)));
    m_bus.connect(service, objectPath, interface, QStringLiteral("ShortcutsChanged"), this,
                  SLOT(shortcutsChanged(QDBusMessage)));
}

PortalHotkeyRegistrar::~PortalHotkeyRegistrar()
{
    // Without the application the bus is gone too, and with it the session.
    if (!QCoreApplication::instance())
        return;
    m_bus.disconnect(service, objectPath, interface, QStringLiteral("Activated"), this,
                     SLOT(activated(QDBusMessage)));
    m_bus.disconnect(service, objectPath, interface, QStringLiteral("Deactivated"), this,
                     SLOT(deactivated(QDBusMessage)));
    m_bus.disconnect(service, objectPath, interface, QStringLiteral("ShortcutsChanged"), this,
                     SLOT(shortcutsChanged(QDBusMessage)));
    closeSession();
}

int PortalHotkeyRegistrar::versionOn(const QDBusConnection &bus, int boundMs)
{
    if (!bus.isConnected())
        return 0;
    QDBusMessage get = QDBusMessage::createMethodCall(service, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get.setArguments({interface, QStringLiteral("version")});
    const QDBusMessage reply = bus.call(get, QDBus::Block, boundMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    const QVariant version = reply.arguments().constFirst();
    if (version.metaType() != QMetaType::fromType<QDBusVariant>())
        return 0;
    return int(version.value<QDBusVariant>().variant().toUInt());
}

// The interface is synchronous, so a registration waits here for the portal, in a
// local event loop that takes no user input, and only for a bounded time. The bounds
// are generous because the desktop may show the user a dialog to confirm the
// shortcut; a portal that never answers (or a dialog left open) ends as a refusal
// the desktop did not confirm, like one the user declined.
bool PortalHotkeyRegistrar::registerShortcut(const Shortcut &shortcut)
{
    // The wait's event loop runs timers and sockets; a registration started from one
    // of them cannot share the request being waited for.
    if (m_registering)
        return false;
    const QScopedValueRollback registering(m_registering, true);
    m_refusal = Refusal::Taken;

    // Binding the same shortcut again would only ask the user again.
    if (m_bound && *m_bound == shortcut && !m_session.isEmpty())
        return true;
    closeSession();

    const std::optional<QString> trigger = portalTrigger(shortcut);
    if (!trigger)
        return false;
    // From here on the desktop is asked, and every refusal is its answer (or silence).
    m_refusal = Refusal::NotConfirmed;
    if (!m_bus.isConnected())
        return false;

    // Named twice: portals of the interface's first form (Plasma 5.27's) bind the
    // shortcuts passed when the session is made and answer BindShortcuts only by
    // opening their keyboard settings; later ones bind in BindShortcuts.
    const QList<PortalShortcut> shortcuts{
        {shortcutId, {{QStringLiteral("description"), description}, {QStringLiteral("preferred_trigger"), *trigger}}},
        {cancelId,
         {{QStringLiteral("description"), cancelDescription}, {QStringLiteral("preferred_trigger"), cancelTrigger}}}};

    // The same token for every session, in every run: Plasma 5.27's portal files the
    // shortcuts of a program it cannot name under the session's token, and keeps
    // their keys after the session ends, so a new token each time would find the
    // keys held by the last run's entry and bind nothing, while still answering with
    // the preferred trigger as if it had.
    const QString sessionToken = QString::fromLatin1(sessionTokenName);
    const QString createToken = nextToken();
    m_reportedBound = false;
    const Answer created = request(QStringLiteral("CreateSession"),
                                   {QVariantMap{{QStringLiteral("handle_token"), createToken},
                                                {QStringLiteral("session_handle_token"), sessionToken},
                                                {QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts)}}},
                                   createToken, m_bounds.createSession);
    QString session = pathResult(created.results.value(QStringLiteral("session_handle")));
    if (session.isEmpty())
        session = objectPath + QStringLiteral("/session/") + senderElement() + QLatin1Char('/') + sessionToken;
    if (created.outcome != Outcome::Granted) {
        qCWarning(lcPortalHotkey, "the desktop portal did not open a shortcuts session");
        // It may still open one after the wait ended.
        callWithoutWaiting(session, sessionInterface, QStringLiteral("Close"));
        return false;
    }
    m_session = session;
    m_bus.connect(service, m_session, sessionInterface, QStringLiteral("Closed"), this,
                  SLOT(sessionClosed(QDBusMessage)));

    // Bound already when the session was made: asking again would only open the
    // desktop's keyboard settings in the user's face.
    if (const std::optional<PortalShortcut> granted = boundShortcut(created.results, shortcutId)) {
        acceptBinding(shortcut, *trigger, *granted);
        return true;
    }

    const QString bindToken = nextToken();
    const Answer bound = request(QStringLiteral("BindShortcuts"),
                                 {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts),
                                  QString(), QVariantMap{{QStringLiteral("handle_token"), bindToken}}},
                                 bindToken, m_bounds.bindShortcuts);
    std::optional<PortalShortcut> granted;
    if (bound.outcome == Outcome::Granted)
        granted = boundShortcut(bound.results, shortcutId);
    // A portal may also report the binding through ShortcutsChanged while it is asked.
    if (!granted && m_reportedBound)
        granted = m_reportedShortcut;
    if (granted) {
        acceptBinding(shortcut, *trigger, *granted);
        return true;
    }
    qCWarning(lcPortalHotkey, "the desktop portal did not bind %s", qUtf8Printable(*trigger));
    closeSession();
    return false;
}

void PortalHotkeyRegistrar::acceptBinding(const Shortcut &shortcut, const QString &trigger,
                                          const PortalShortcut &granted)
{
    // The desktop has the last word on the trigger; say which one it took.
    qCInfo(lcPortalHotkey, "bound %s, the desktop triggers it with \"%s\"", qUtf8Printable(trigger),
           qUtf8Printable(granted.properties.value(QStringLiteral("trigger_description")).toString()));
    m_bound = shortcut;
    m_held.reset();
}

PortalHotkeyRegistrar::Answer PortalHotkeyRegistrar::request(const QString &method, const QVariantList &arguments,
                                                             const QString &token, int boundMs)
{
    // Listening before the call, on the path the portal will use, so an answer that
    // comes at once is not missed.
    QString path = objectPath + QStringLiteral("/request/") + senderElement() + QLatin1Char('/') + token;
    m_requestPath = path;
    m_answer.reset();
    listenForResponse(path);

    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, method);
    call.setArguments(arguments);
    QEventLoop loop;
    QDBusPendingCallWatcher watcher(m_bus.asyncCall(call, boundMs));
    bool callFailed = false;
    bool called = false;
    connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, [&] {
        const QDBusPendingReply<QDBusObjectPath> reply = watcher;
        if (reply.isError()) {
            qCWarning(lcPortalHotkey, "%s: %s", qUtf8Printable(method), qUtf8Printable(reply.error().message()));
            callFailed = true;
            loop.quit();
            return;
        }
        called = true;
        // Portals older than the predictable paths name another request object.
        const QString returned = reply.value().path();
        if (returned != path && !m_answer) {
            stopListeningForResponse(path);
            path = returned;
            m_requestPath = path;
            listenForResponse(path);
        }
    });
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(boundMs);

    m_loop = &loop;
    if (!m_answer)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_loop = nullptr;
    stopListeningForResponse(path);
    m_requestPath.clear();

    if (m_answer)
        return *std::exchange(m_answer, std::nullopt);
    if (!callFailed) {
        qCWarning(lcPortalHotkey, "%s: no answer from the desktop portal within %d ms", qUtf8Printable(method),
                  boundMs);
        // Ends a dialog the desktop may still show for it.
        if (called)
            callWithoutWaiting(path, requestInterface, QStringLiteral("Close"));
    }
    return {};
}

void PortalHotkeyRegistrar::listenForResponse(const QString &path)
{
    m_bus.connect(service, path, requestInterface, QStringLiteral("Response"), this, SLOT(response(QDBusMessage)));
}

void PortalHotkeyRegistrar::stopListeningForResponse(const QString &path)
{
    m_bus.disconnect(service, path, requestInterface, QStringLiteral("Response"), this, SLOT(response(QDBusMessage)));
}

void PortalHotkeyRegistrar::response(const QDBusMessage &message)
{
    if (m_requestPath.isEmpty() || message.path() != m_requestPath || m_answer)
        return;
    const auto parsed = readResponse(message);
    Answer answer;
    if (parsed) {
        // 0 granted, 1 cancelled by the user, 2 ended in another way.
        answer.outcome = parsed->first == 0 ? Outcome::Granted : Outcome::Refused;
        answer.results = parsed->second;
    }
    m_answer = answer;
    if (m_loop)
        m_loop->quit();
}

std::optional<QString> PortalHotkeyRegistrar::ownShortcut(const QDBusMessage &message) const
{
    const QList<QVariant> arguments = message.arguments();
    if (!m_bound || arguments.size() < 2 || arguments.at(0).metaType() != QMetaType::fromType<QDBusObjectPath>()
        || arguments.at(0).value<QDBusObjectPath>().path() != m_session)
        return std::nullopt;
    return arguments.at(1).toString();
}

void PortalHotkeyRegistrar::activated(const QDBusMessage &message)
{
    const std::optional<QString> id = ownShortcut(message);
    if (id == shortcutId) {
        // Some desktops repeat Activated while the keys stay down.
        if (m_held.press())
            firePress();
    }
    // Bound for good, but only a running dictation is cancelled by it.
    else if (id == cancelId && cancelKeyActive())
        fireCancel();
}

void PortalHotkeyRegistrar::deactivated(const QDBusMessage &message)
{
    if (ownShortcut(message) == shortcutId) {
        m_held.release();
        fireRelease();
    }
}

void PortalHotkeyRegistrar::shortcutsChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (m_session.isEmpty() || arguments.size() < 2
        || arguments.at(0).metaType() != QMetaType::fromType<QDBusObjectPath>()
        || arguments.at(0).value<QDBusObjectPath>().path() != m_session)
        return;
    if (const std::optional<PortalShortcut> listed = listedShortcut(arguments.at(1), shortcutId)) {
        m_reportedBound = true;
        m_reportedShortcut = *listed;
    }
}

void PortalHotkeyRegistrar::sessionClosed(const QDBusMessage &message)
{
    if (message.path() != m_session)
        return;
    qCWarning(lcPortalHotkey, "the desktop closed the shortcuts session; the shortcut no longer works");
    m_bus.disconnect(service, m_session, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(sessionClosed(QDBusMessage)));
    m_session.clear();
    m_bound.reset();
}

void PortalHotkeyRegistrar::closeSession()
{
    if (m_session.isEmpty())
        return;
    m_bus.disconnect(service, m_session, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(sessionClosed(QDBusMessage)));
    callWithoutWaiting(m_session, sessionInterface, QStringLiteral("Close"));
    m_session.clear();
    m_bound.reset();
}

void PortalHotkeyRegistrar::callWithoutWaiting(const QString &path, const QString &iface, const QString &method)
{
    // Messages from one sender reach the portal in order, so a session closed here is
    // gone before the next call of this registrar arrives.
    if (m_bus.isConnected())
        m_bus.send(QDBusMessage::createMethodCall(service, path, iface, method));
}

QString PortalHotkeyRegistrar::nextToken()
{
    return QStringLiteral("tarnik_%1_%2")
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
        .arg(++m_tokens);
}

QString PortalHotkeyRegistrar::senderElement() const
{
    QString sender = m_bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
}
