#pragma once
/// The global shortcut through KDE Plasma's own service for global shortcuts
/// (kglobalaccel, which KWin hosts on the session bus), for a Plasma whose portal
/// binds nothing. The shortcut is registered as the action "dictation" of the
/// component named by Tarnik's application id, so it is listed as Tarnik in Plasma's
/// shortcut settings; the service reports its press and its release (holding to
/// talk). The cancel key is registered only while a dictation runs and given back
/// afterwards, so Escape stays the focused application's the rest of the time.

#include "platform/gui/heldkey.h"
#include "platform/hotkeyregistrar.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <optional>

class QDBusMessage;

class KGlobalAccelHotkeyRegistrar final : public QObject, public HotkeyRegistrar {
    Q_OBJECT

public:
    static inline const QString service = QStringLiteral("org.kde.kglobalaccel");
    static inline const QString objectPath = QStringLiteral("/kglobalaccel");
    static inline const QString interface = QStringLiteral("org.kde.KGlobalAccel");
    static inline const QString componentInterface = QStringLiteral("org.kde.kglobalaccel.Component");
    static inline const QString shortcutId = QStringLiteral("dictation");
    static inline const QString cancelId = QStringLiteral("cancel");

    /// `component` is the application id the actions are listed under.
    KGlobalAccelHotkeyRegistrar(const QDBusConnection &bus, const QString &component, int boundMs = 5000);
    ~KGlobalAccelHotkeyRegistrar() override;

    /// Whether the service runs on `bus` now (a name only activatable does not count:
    /// started outside KWin it grabs nothing on Wayland).
    static bool runsOn(const QDBusConnection &bus, int boundMs = 2000);

    /// The key as the service encodes it (a Qt key combination), or none for a key
    /// the table does not know.
    static std::optional<int> keyOf(const Shortcut &shortcut);

    bool registerShortcut(const Shortcut &shortcut) override;
    bool reportsRelease() const override { return true; }
    void setCancelKeyActive(bool active) override;

private slots:
    void pressed(const QDBusMessage &message);
    void released(const QDBusMessage &message);

private:
    QStringList actionId(const QString &action, const QString &friendlyName) const;
    // Registers the action and asks for `keys`; the keys the service then has for it,
    // or none when the call failed.
    std::optional<QList<int>> setKeys(const QStringList &action, const QList<int> &keys);
    std::optional<QString> ownAction(const QDBusMessage &message) const;
    void listen(bool on);

    QDBusConnection m_bus;
    QString m_component;
    int m_boundMs;
    QString m_componentPath;
    bool m_bound = false;
    HeldKey m_held;
};
