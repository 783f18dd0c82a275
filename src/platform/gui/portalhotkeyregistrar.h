#pragma once
/// The global shortcut on Wayland: the desktop portal's GlobalShortcuts interface
/// over D-Bus. The registrar opens a portal session, asks the desktop to bind one
/// shortcut in it ("dictation", with the shortcut as the preferred trigger) and
/// calls back when the portal reports it activated, and again when it reports it
/// deactivated (the keys let go, for holding to talk). A second shortcut, "cancel"
/// ("Cancel dictation", preferably Escape), is bound beside it; its activations count
/// only while a dictation runs. The desktop decides the trigger
/// in the end: it may ask the user to confirm or change it, and may keep a trigger
/// the user chose earlier.
///
/// Both forms of the interface are spoken: the shortcuts are named when the session
/// is made (the first form binds them there and says so in its answer) and again in
/// BindShortcuts (the final form), and a binding reported by either answer or by
/// ShortcutsChanged counts.
///
/// The portal binds the shortcuts of a session once and has no call to unbind one,
/// so every registration closes the session of the one before and binds in a new
/// session; a refused registration closes its own session too, leaving nothing bound.

#include "platform/gui/heldkey.h"
#include "platform/hotkeyregistrar.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>
#include <optional>

class QDBusMessage;
class QEventLoop;

/// One element of the portal's a(sa{sv}) shortcut lists: an id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(PortalShortcut)

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut);

/// How long a registration waits for each of the portal's answers, in milliseconds.
struct PortalHotkeyBounds {
    int createSession = 5000;
    // Binding may show the user a dialog to confirm the shortcut.
    int bindShortcuts = 30000;
};

class PortalHotkeyRegistrar final : public QObject, public HotkeyRegistrar {
    Q_OBJECT

public:
    using Bounds = PortalHotkeyBounds;

    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
    static inline const QString shortcutId = QStringLiteral("dictation");
    static inline const QString cancelId = QStringLiteral("cancel");

    explicit PortalHotkeyRegistrar(const QDBusConnection &bus, Bounds bounds = {});
    ~PortalHotkeyRegistrar() override;

    /// The version of the portal's global shortcuts on `bus`, from its interface's
    /// "version" property answered within `boundMs`; 0 where it has none. Blocks the
    /// calling thread at most that long.
    static int versionOn(const QDBusConnection &bus, int boundMs = 5000);

    bool registerShortcut(const Shortcut &shortcut) override;
    bool reportsRelease() const override { return true; }
    Refusal lastRefusal() const override { return m_refusal; }

private slots:
    void response(const QDBusMessage &message);
    void activated(const QDBusMessage &message);
    void deactivated(const QDBusMessage &message);
    void sessionClosed(const QDBusMessage &message);
    void shortcutsChanged(const QDBusMessage &message);

private:
    enum class Outcome { Granted, Refused, Failed };
    struct Answer {
        Outcome outcome = Outcome::Failed;
        QVariantMap results;
    };

    void acceptBinding(const Shortcut &shortcut, const QString &trigger, const PortalShortcut &granted);
    // The shortcut id of an Activated or Deactivated signal of this registrar's session.
    std::optional<QString> ownShortcut(const QDBusMessage &message) const;
    // Calls `method` on the portal and waits up to `boundMs` for the Response of its
    // request object, whose path ends in `token`.
    Answer request(const QString &method, const QVariantList &arguments, const QString &token, int boundMs);
    void listenForResponse(const QString &path);
    void stopListeningForResponse(const QString &path);
    void closeSession();
    void callWithoutWaiting(const QString &path, const QString &iface, const QString &method);
    QString nextToken();
    // The caller's part of request and session paths: its unique bus name without the
    // leading ':' and with '.' as '_'.
    QString senderElement() const;

    QDBusConnection m_bus;
    Bounds m_bounds;
    QString m_session;                // path of the open session, empty when none
    std::optional<Shortcut> m_bound;  // the shortcut bound in it
    bool m_registering = false;
    Refusal m_refusal = Refusal::Taken;
    quint32 m_tokens = 0;
    HeldKey m_held;
    // The dictation shortcut as ShortcutsChanged listed it for the session being bound.
    bool m_reportedBound = false;
    PortalShortcut m_reportedShortcut;

    // The request being waited for.
    QString m_requestPath;
    std::optional<Answer> m_answer;
    QEventLoop *m_loop = nullptr;
};
