// The global shortcut through KDE's global shortcuts service, against a fake service
// on a private message bus: what is registered and under which names, a key held by
// another program, press and release with the service's repeats, and the cancel key
// taken only while a dictation runs.

#include "platform/gui/kglobalaccelhotkeyregistrar.h"
#include "privatebus.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QTest>
#include <QThread>

namespace {

// One bound for every wait on the bus in this file.
constexpr int waitMs = PrivateBus::waitMs;
// The component id the registrar is built with; it is also the first field of the action ids and
// the owner named in each signal.
const QString component = QStringLiteral("org.tarnik.Tarnik");
// Answered to getComponent and used as the sender path of every signal sent, so the registrar
// listens on this path.
const QString componentPath = QStringLiteral("/component/org_tarnik_Tarnik");
// A Qt key combination: modifier flags ORed with the key code, the form setShortcut carries and
// keysOf reports.
constexpr int controlAltX = int(Qt::ControlModifier | Qt::AltModifier) | int(Qt::Key_X);

} // namespace

// The service as KWin hosts it: actions by id lists, keys as Qt key combinations, a
// key given to one action only.
class FakeKGlobalAccel final : public QDBusVirtualObject {
    Q_OBJECT

public:
    // The connection is kept so that send can emit signals as the service.
    explicit FakeKGlobalAccel(const QDBusConnection &connection) : m_connection(connection) {}

    // Keys another program's action holds.
    void holdForOthers(int key)
    {
        QMutexLocker lock(&m_mutex);
        m_others.append(key);
    }
    // The object lives on m_thread while the tests read from the main thread, so m_mutex guards
    // every list it keeps.
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    QList<QStringList> registered() const
    {
        QMutexLocker lock(&m_mutex);
        return m_registered;
    }
    QList<int> keysOf(const QString &action) const
    {
        QMutexLocker lock(&m_mutex);
        return m_keys.value(action);
    }
    QList<uint> flags() const
    {
        QMutexLocker lock(&m_mutex);
        return m_flags;
    }

    // Emits the press or release signal that the registrar listens for; the owner argument lets a
    // test pose as another program's component.
    void send(const QString &signal, const QString &action, const QString &owner = component)
    {
        QDBusMessage message = QDBusMessage::createSignal(componentPath, KGlobalAccelHotkeyRegistrar::componentInterface,
                                                          signal);
        message << owner << action << qlonglong(1234);
        m_connection.send(message);
    }

    QString introspect(const QString &) const override { return {}; }

    // Records each member called; setShortcut grants every key not held by others, stores the
    // grant under the action's name (the second id field), and answers with it, so holding
    // Control-Alt-X gives an empty reply.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QMutexLocker lock(&m_mutex);
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        m_calls.append(member);
        if (member == QLatin1String("doRegister")) {
            m_registered.append(arguments.value(0).toStringList());
            connection.send(message.createReply());
        } else if (member == QLatin1String("setShortcut")) {
            const QStringList action = arguments.value(0).toStringList();
            QList<int> keys = qdbus_cast<QList<int>>(arguments.value(1));
            m_flags.append(arguments.value(2).toUInt());
            keys.removeIf([this](int key) { return m_others.contains(key); });
            m_keys[action.value(1)] = keys;
            connection.send(message.createReply(QVariant::fromValue(keys)));
        } else if (member == QLatin1String("getComponent")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(componentPath))));
        } else if (member == QLatin1String("setInactive")) {
            connection.send(message.createReply());
        } else {
            // Unknown methods, including the "ping" that flush sends, get an error reply, which
            // still ends the caller's wait.
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here")));
        }
        // Every message sent to this object is claimed, answered or not.
        return true;
    }

private:
    QDBusConnection m_connection;
    mutable QMutex m_mutex;
    // Keys taken by other programs, set by holdForOthers.
    QList<int> m_others;
    QStringList m_calls;
    QList<QStringList> m_registered;
    // Granted keys by action name, replaced on each setShortcut call for that action.
    QHash<QString, QList<int>> m_keys;
    QList<uint> m_flags;
};

class TestKGlobalAccelHotkeyRegistrar final : public QObject {
    Q_OBJECT

private slots:
    // The service and the client use two separate connections, so the registrar's calls really go
    // over the bus to another peer.
    void initTestCase()
    {
        if (const QString problem = m_bus.start(); !problem.isEmpty())
            QSKIP(qPrintable(problem));
        m_serviceBus = std::make_unique<QDBusConnection>(m_bus.connect(QStringLiteral("service")));
        m_clientBus = std::make_unique<QDBusConnection>(m_bus.connect(QStringLiteral("client")));
        QVERIFY(m_serviceBus->isConnected());
        QVERIFY(m_clientBus->isConnected());
        // registerShortcut returns the service's answer, so the main thread waits on it; the fake
        // therefore answers from this thread.
        m_thread.start();
        m_context = new QObject;
        // Lambdas invoked on m_context run on m_thread, which is how the fake gets created there.
        m_context->moveToThread(&m_thread);
    }

    void cleanupTestCase()
    {
        // The context is deleted on its own thread, and the blocking call keeps the thread from
        // being stopped before that is done.
        if (m_context)
            QMetaObject::invokeMethod(m_context, [context = m_context] { delete context; },
                                      Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait(waitMs);
        m_serviceBus.reset();
        m_clientBus.reset();
        // The connections are closed by name only after the QDBusConnection objects are dropped.
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    void init()
    {
        m_presses = m_releases = m_cancels = 0;
        bool registered = false;
        // Blocking until the lambda has run makes it fine to capture registered by reference and
        // check it right after.
        QMetaObject::invokeMethod(
            m_context,
            [&] {
                // Each test gets a new fake, so calls, grants and held keys never carry over.
                m_service = new FakeKGlobalAccel(*m_serviceBus);
                registered = m_serviceBus->registerVirtualObject(KGlobalAccelHotkeyRegistrar::objectPath, m_service);
            },
            Qt::BlockingQueuedConnection);
        QVERIFY(registered);
        // The well-known name is taken only after the object is in place.
        QVERIFY(m_serviceBus->registerService(KGlobalAccelHotkeyRegistrar::service));
    }

    // Undoes init in reverse order: name, object, then deletes the fake on its own thread.
    void cleanup()
    {
        m_serviceBus->unregisterService(KGlobalAccelHotkeyRegistrar::service);
        m_serviceBus->unregisterObject(KGlobalAccelHotkeyRegistrar::objectPath);
        QMetaObject::invokeMethod(m_service, [service = m_service] { delete service; }, Qt::BlockingQueuedConnection);
        m_service = nullptr;
    }

    void runsOnlyWhereTheServiceRuns()
    {
        QVERIFY(KGlobalAccelHotkeyRegistrar::runsOn(*m_clientBus));
        m_serviceBus->unregisterService(KGlobalAccelHotkeyRegistrar::service);
        QVERIFY(!KGlobalAccelHotkeyRegistrar::runsOn(*m_clientBus));
        // A connection by a name that was never connected gives false.
        QVERIFY(!KGlobalAccelHotkeyRegistrar::runsOn(QDBusConnection(QStringLiteral("not connected"))));
    }

    void keys_data()
    {
        QTest::addColumn<Shortcut>("shortcut");
        QTest::addColumn<int>("key");
        QTest::newRow("Control-Alt-X") << Shortcut::defaultShortcut() << controlAltX;
        QTest::newRow("every modifier and space")
            << Shortcut{49, Shortcut::Super | Shortcut::Shift | Shortcut::Control | Shortcut::Alt, "Space"}
            << int(Qt::MetaModifier | Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier) + int(Qt::Key_Space);
        // With no modifiers the key code stands alone.
        QTest::newRow("F5 alone") << Shortcut{96, 0, "F5"} << int(Qt::Key_F5);
    }
    void keys()
    {
        QFETCH(Shortcut, shortcut);
        QFETCH(int, key);
        QCOMPARE(KGlobalAccelHotkeyRegistrar::keyOf(shortcut), std::optional<int>(key));
    }

    void registersUnderTheApplicationId()
    {
        auto registrar = make();
        QVERIFY(registrar->reportsRelease());
        QVERIFY(registrar->registerShortcut(Shortcut::defaultShortcut()));
        const QStringList action = m_service->registered().value(0);
        // The id list is the component, the action's name, the component's display name and the
        // action's friendly name.
        QCOMPARE(action, QStringList({component, "dictation", "Tarnik", "Start or finish dictation"}));
        QCOMPARE(m_service->keysOf("dictation"), QList<int>{controlAltX});
        // Present now, and these keys rather than ones stored from an earlier run.
        QCOMPARE(m_service->flags().value(0), uint(2 | 4));

        // A new shortcut replaces the keys of the same action.
        const Shortcut controlAltY{0x10, Shortcut::Control | Shortcut::Alt, "Y"};
        QVERIFY(registrar->registerShortcut(controlAltY));
        // Same action, "dictation", so its keys are replaced, not added to.
        QCOMPARE(m_service->keysOf("dictation"), QList<int>{int(Qt::ControlModifier | Qt::AltModifier) | int(Qt::Key_Y)});

        // Going away lets the keys go.
        registrar.reset();
        // The release is asynchronous, so the call is awaited with a retry loop.
        QTRY_VERIFY_WITH_TIMEOUT(m_service->calls().contains("setInactive"), waitMs);
    }

    void keysHeldElsewhereAreRefused()
    {
        // Held before the registrar exists, so its first setShortcut already gets an empty grant.
        m_service->holdForOthers(controlAltX);
        auto registrar = make();
        QVERIFY(!registrar->registerShortcut(Shortcut::defaultShortcut()));
        QCOMPARE(registrar->lastRefusal(), HotkeyRegistrar::Refusal::Taken);
        QVERIFY(m_service->keysOf("dictation").isEmpty());
        // Nothing fires for a refused shortcut.
        m_service->send("globalShortcutPressed", "dictation");
        flush();
        QCOMPARE(m_presses, 0);
    }

    void noServiceRefuses()
    {
        // With the name gone from the bus, registration fails; make is given a 1000 ms bound
        // instead of its 5000 default.
        m_serviceBus->unregisterService(KGlobalAccelHotkeyRegistrar::service);
        auto registrar = make(1000);
        QVERIFY(!registrar->registerShortcut(Shortcut::defaultShortcut()));
    }

    // Press and release, the repeats the service sends while the keys stay down,
    // other programs' actions, and the cancel key.
    void serviceSignals_data()
    {
        QTest::addColumn<QStringList>("sent");  // "press action", "release action", "other"
        QTest::addColumn<bool>("dictating");
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("releases");
        QTest::addColumn<int>("cancels");

        QTest::newRow("press and release") << QStringList{"press dictation", "release dictation"} << false << 1 << 1 << 0;
        // While the keys stay down the service repeats the press; every repeat before the release
        // counts as one press.
        QTest::newRow("held: repeats are one press")
            << QStringList{"press dictation", "press dictation", "press dictation", "release dictation"} << false << 1
            << 1 << 0;
        QTest::newRow("pressed twice")
            << QStringList{"press dictation", "release dictation", "press dictation", "release dictation"} << false
            << 2 << 2 << 0;
        QTest::newRow("a release without a press") << QStringList{"release dictation"} << false << 0 << 0 << 0;
        // The action name matches, but the owner is another component, so nothing fires.
        QTest::newRow("another program's action") << QStringList{"other"} << false << 0 << 0 << 0;
        QTest::newRow("cancel while dictating") << QStringList{"press cancel"} << true << 0 << 0 << 1;
        // The cancel action counts only after setCancelKeyActive(true).
        QTest::newRow("cancel while idle") << QStringList{"press cancel"} << false << 0 << 0 << 0;
    }
    void serviceSignals()
    {
        QFETCH(QStringList, sent);
        QFETCH(bool, dictating);
        auto registrar = make();
        QVERIFY(registrar->registerShortcut(Shortcut::defaultShortcut()));
        // Set before any signal is sent, so each row's cancel expectation applies from the start.
        registrar->setCancelKeyActive(dictating);
        for (const QString &what : sent) {
            if (what == QLatin1String("other"))
                m_service->send("globalShortcutPressed", "dictation", "org.kde.konsole");
            else
                m_service->send(what.startsWith("press") ? "globalShortcutPressed" : "globalShortcutReleased",
                                what.section(' ', 1));
        }
        // The counters are read only after every signal sent above has been handled.
        flush();
        QTEST(m_presses, "presses");
        QTEST(m_releases, "releases");
        QTEST(m_cancels, "cancels");
    }

    // Escape is grabbed from every application while the service holds it: only
    // while a dictation runs.
    void cancelKeyOnlyWhileDictating()
    {
        auto registrar = make();
        QVERIFY(registrar->registerShortcut(Shortcut::defaultShortcut()));
        QVERIFY(m_service->keysOf("cancel").isEmpty());
        registrar->setCancelKeyActive(true);
        // Turning the cancel key on asks the service for Escape on the "cancel" action.
        QCOMPARE(m_service->keysOf("cancel"), QList<int>{int(Qt::Key_Escape)});
        registrar->setCancelKeyActive(false);
        // Turning it off sets an empty key list for the action.
        QVERIFY(m_service->keysOf("cancel").isEmpty());
    }

private:
    // Each registrar counts its callbacks into the test's counters, which init resets to zero.
    std::unique_ptr<KGlobalAccelHotkeyRegistrar> make(int boundMs = 5000)
    {
        auto registrar = std::make_unique<KGlobalAccelHotkeyRegistrar>(*m_clientBus, component, boundMs);
        registrar->onPress = [this] { ++m_presses; };
        registrar->onRelease = [this] { ++m_releases; };
        registrar->onCancel = [this] { ++m_cancels; };
        return registrar;
    }

    // Returns once every signal sent before has been handled here: one sender's
    // messages arrive in order.
    void flush()
    {
        // The fake does not know "ping" and answers with an error; that reply comes from the same
        // service connection that sent the signals, so it arrives after them.
        QDBusMessage ping = QDBusMessage::createMethodCall(KGlobalAccelHotkeyRegistrar::service,
                                                           KGlobalAccelHotkeyRegistrar::objectPath,
                                                           KGlobalAccelHotkeyRegistrar::interface, "ping");
        QDBusPendingCallWatcher watcher(m_clientBus->asyncCall(ping, waitMs));
        bool answered = false;
        connect(&watcher, &QDBusPendingCallWatcher::finished, this, [&] { answered = true; });
        // QTRY spins the event loop, which also delivers the queued signals to the registrar.
        QTRY_VERIFY_WITH_TIMEOUT(answered, waitMs);
    }

    PrivateBus m_bus;
    std::unique_ptr<QDBusConnection> m_serviceBus;
    std::unique_ptr<QDBusConnection> m_clientBus;
    QThread m_thread;
    // Owned here; lives on m_thread and is deleted in cleanupTestCase.
    QObject *m_context = nullptr;
    // Owned by this test; replaced in init and deleted in cleanup.
    FakeKGlobalAccel *m_service = nullptr;
    int m_presses = 0;
    int m_releases = 0;
    int m_cancels = 0;
};

// The test runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestKGlobalAccelHotkeyRegistrar)
#include "tst_kglobalaccelhotkeyregistrar.moc"
