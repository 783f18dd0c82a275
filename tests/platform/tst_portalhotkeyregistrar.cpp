#include "platform/gui/hotkeyregistrarfactory.h"
#include "platform/gui/portalhotkeyregistrar.h"
#include "platform/gui/portaltrigger.h"
#include "platform/gui/unavailablehotkeyregistrar.h"
#include "privatebus.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

const Shortcut controlAltY{0x10, Shortcut::Control | Shortcut::Alt, "Y"};

// Waits generously: the machine is shared with other tests.
constexpr int waitMs = 10000;

// Short bounds for the registrar under test, so the cases where the portal never
// answers end quickly.
constexpr PortalHotkeyRegistrar::Bounds shortBounds{1500, 1500};

QString senderElement(const QString &uniqueName)
{
    QString element = uniqueName.mid(1);
    return element.replace(QLatin1Char('.'), QLatin1Char('_'));
}

} // namespace

// The desktop portal as its documentation describes it: each call names a request
// object (from the caller's handle_token) and answers through that object's Response
// signal; sessions are bound once; Close ends requests and sessions. Steerable to
// refuse or to stay silent. It runs in a thread of its own, so the registrar's
// blocking property read does not wait on the test's own thread.
class FakePortal final : public QDBusVirtualObject {
    Q_OBJECT

public:
    enum class Answer {
        Grant,          // response 0, with the shortcut in the results
        GrantNothing,   // response 0, but no shortcut bound
        Cancel,         // response 1: the user said no
        End,            // response 2: ended another way
        Error,          // a D-Bus error instead of a request
        Silent,         // the request object never answers
    };

    struct Call {
        QString member;  // "CreateSession", "BindShortcuts", "Close"
        QString path;    // the object called
    };

    explicit FakePortal(const QDBusConnection &connection) : m_connection(connection) {}

    void setAnswers(Answer create, Answer bind)
    {
        QMutexLocker lock(&m_mutex);
        m_create = create;
        m_bind = bind;
    }
    // The interface's first form (Plasma 5.27): CreateSession binds the shortcuts
    // named in its options and lists them in its answer.
    void setFirstForm(bool firstForm)
    {
        QMutexLocker lock(&m_mutex);
        m_firstForm = firstForm;
    }
    // BindShortcuts lists nothing in its answer, but ShortcutsChanged, sent before it,
    // names what it bound.
    void setReportThroughChange(bool report)
    {
        QMutexLocker lock(&m_mutex);
        m_reportThroughChange = report;
    }
    QList<QVariantMap> createOptions() const
    {
        QMutexLocker lock(&m_mutex);
        return m_createOptions;
    }
    void setOffersShortcuts(bool offers)
    {
        QMutexLocker lock(&m_mutex);
        m_offers = offers;
    }
    QList<Call> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    QList<QVariantMap> boundProperties() const
    {
        QMutexLocker lock(&m_mutex);
        return m_boundProperties;
    }
    QStringList boundIds() const
    {
        QMutexLocker lock(&m_mutex);
        return m_boundIds;
    }
    QStringList openSessions() const
    {
        QMutexLocker lock(&m_mutex);
        return m_openSessions;
    }
    QStringList sessions() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sessions;
    }

    // Sends Activated the way the portal does for a pressed shortcut (Deactivated for
    // one let go).
    void activate(const QString &session, const QString &id, const QString &member = QStringLiteral("Activated"))
    {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, PortalHotkeyRegistrar::interface, member);
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << quint64(1234) << QVariantMap();
        m_connection.send(signal);
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QMutexLocker lock(&m_mutex);
        const QString member = message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            const QList<QVariant> arguments = message.arguments();
            if (m_offers && arguments.value(0).toString() == PortalHotkeyRegistrar::interface
                && arguments.value(1).toString() == QLatin1String("version"))
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            else
                connection.send(message.createErrorReply(QDBusError::UnknownInterface, "no such interface"));
            return true;
        }
        m_calls.append({member, message.path()});
        if (member == QLatin1String("Close")) {
            // A closed session's path may be opened again as a new session.
            m_openSessions.removeAll(message.path());
            m_boundSessions.removeAll(message.path());
            connection.send(message.createReply());
            return true;
        }
        if (member == QLatin1String("CreateSession"))
            createSession(message, connection);
        else if (member == QLatin1String("BindShortcuts"))
            bindShortcuts(message, connection);
        else
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, "not in this portal"));
        return true;
    }

private:
    QString requestPath(const QDBusMessage &message, const QVariantMap &options) const
    {
        return portalPath + "/request/" + senderElement(message.service()) + '/'
            + options.value("handle_token").toString();
    }

    // Answers the call with its request object, then the request object's Response.
    void answer(const QDBusMessage &message, const QDBusConnection &connection, const QString &request,
                Answer how, const QVariantMap &granted)
    {
        if (how == Answer::Error) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                                     QStringLiteral("refused")));
            return;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        uint code = 0;
        QVariantMap results = granted;
        switch (how) {
        case Answer::Silent:
            return;
        case Answer::GrantNothing:
            results[QStringLiteral("shortcuts")] = QVariant::fromValue(QList<PortalShortcut>());
            break;
        case Answer::Cancel:
            code = 1;
            results.clear();
            break;
        case Answer::End:
            code = 2;
            results.clear();
            break;
        default:
            break;
        }
        QDBusMessage response = QDBusMessage::createTargetedSignal(message.service(), request, requestInterface,
                                                                   QStringLiteral("Response"));
        response << code << results;
        connection.send(response);
    }

    void createSession(const QDBusMessage &message, const QDBusConnection &connection)
    {
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
        m_createOptions.append(options);
        const QString session = portalPath + "/session/" + senderElement(message.service()) + '/'
            + options.value("session_handle_token").toString();
        if (m_create != Answer::Error) {
            m_openSessions.append(session);
            m_sessions.append(session);
        }
        QVariantMap results{{QStringLiteral("session_handle"), session}};
        if (m_firstForm) {
            const auto named = qdbus_cast<QList<PortalShortcut>>(options.value("shortcuts").value<QDBusArgument>());
            m_boundSessions.append(session);
            results[QStringLiteral("shortcuts")] = QVariant::fromValue(bindAll(named));
        }
        answer(message, connection, requestPath(message, options), m_create, results);
    }

    void bindShortcuts(const QDBusMessage &message, const QDBusConnection &connection)
    {
        const QList<QVariant> arguments = message.arguments();
        const QString session = arguments.value(0).value<QDBusObjectPath>().path();
        const auto shortcuts = qdbus_cast<QList<PortalShortcut>>(arguments.value(1));
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(3));
        // A session binds once, and only while it is open.
        if (!m_openSessions.contains(session) || m_boundSessions.contains(session)) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                                     QStringLiteral("cannot bind in this session")));
            return;
        }
        m_boundSessions.append(session);
        const QList<PortalShortcut> bound = bindAll(shortcuts);
        if (m_reportThroughChange) {
            QDBusMessage changed = QDBusMessage::createSignal(portalPath, PortalHotkeyRegistrar::interface,
                                                              QStringLiteral("ShortcutsChanged"));
            changed << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(bound);
            connection.send(changed);
            answer(message, connection, requestPath(message, options), Answer::GrantNothing, {});
            return;
        }
        answer(message, connection, requestPath(message, options), m_bind,
               {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
    }

    QList<PortalShortcut> bindAll(const QList<PortalShortcut> &shortcuts)
    {
        QList<PortalShortcut> bound;
        for (const PortalShortcut &shortcut : shortcuts) {
            m_boundIds.append(shortcut.id);
            m_boundProperties.append(shortcut.properties);
            bound.append({shortcut.id,
                          {{"description", shortcut.properties.value("description")},
                           {"trigger_description", shortcut.properties.value("preferred_trigger")}}});
        }
        return bound;
    }

    QDBusConnection m_connection;
    mutable QMutex m_mutex;
    Answer m_create = Answer::Grant;
    Answer m_bind = Answer::Grant;
    bool m_offers = true;
    bool m_firstForm = false;
    bool m_reportThroughChange = false;
    QList<QVariantMap> m_createOptions;
    QList<Call> m_calls;
    QList<QVariantMap> m_boundProperties;
    QStringList m_boundIds;
    QStringList m_openSessions;
    QStringList m_sessions;  // every session opened, in order
    QStringList m_boundSessions;
};

Q_DECLARE_METATYPE(FakePortal::Answer)

class TestPortalHotkeyRegistrar final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void trigger_data();
    void trigger();
    void acceptedBindingSendsTrigger();
    void firstFormBindsWhenTheSessionIsMade();
    void bindingReportedThroughShortcutsChanged();
    void repeatedActivationIsOnePress();
    void activatedPressesOnceForOurShortcutOnly();
    void signalsOfBothShortcuts_data();
    void signalsOfBothShortcuts();
    void notBound_data();
    void notBound();
    void noAnswerEndsWithinTheBound_data();
    void noAnswerEndsWithinTheBound();
    void reRegistrationBindsInANewSession();
    void refusedReRegistrationLeavesNothingBound();
    void keyWithoutTriggerIsRefusedWithoutAsking();
    void factoryChoice_data();
    void factoryChoice();
    void fallsBackWhenThePortalBindsNothing();

private:
    std::unique_ptr<PortalHotkeyRegistrar> makeRegistrar();
    QStringList members() const;
    // Returns once everything the portal sent before has been handled here.
    void flush();

    PrivateBus m_bus;
    std::unique_ptr<QDBusConnection> m_portalBus;
    std::unique_ptr<QDBusConnection> m_clientBus;
    QThread m_portalThread;
    QObject *m_portalContext = nullptr;  // lives in m_portalThread, to run code there
    FakePortal *m_portal = nullptr;
    int m_presses = 0;
    int m_releases = 0;
    int m_cancels = 0;
};

void TestPortalHotkeyRegistrar::initTestCase()
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    if (const QString problem = m_bus.start(); !problem.isEmpty())
        QSKIP(qPrintable(problem));

    m_portalBus = std::make_unique<QDBusConnection>(m_bus.connect("portal"));
    m_clientBus = std::make_unique<QDBusConnection>(m_bus.connect("client"));
    QVERIFY2(m_portalBus->isConnected(), qPrintable(m_portalBus->lastError().message()));
    QVERIFY2(m_clientBus->isConnected(), qPrintable(m_clientBus->lastError().message()));
    m_portalThread.start();
    m_portalContext = new QObject;
    m_portalContext->moveToThread(&m_portalThread);
}

void TestPortalHotkeyRegistrar::cleanupTestCase()
{
    if (m_portalContext)
        QMetaObject::invokeMethod(m_portalContext, [context = m_portalContext] { delete context; },
                                  Qt::BlockingQueuedConnection);
    m_portalThread.quit();
    m_portalThread.wait(waitMs);
    m_portalBus.reset();
    m_clientBus.reset();
    QDBusConnection::disconnectFromBus("portal");
    QDBusConnection::disconnectFromBus("client");
}

void TestPortalHotkeyRegistrar::init()
{
    QVERIFY(m_portalContext);
    m_presses = m_releases = m_cancels = 0;
    // Made and registered in its own thread, which is where the bus then calls it.
    bool registered = false;
    QMetaObject::invokeMethod(
        m_portalContext,
        [&] {
            m_portal = new FakePortal(*m_portalBus);
            registered = m_portalBus->registerVirtualObject(portalPath, m_portal, QDBusConnection::SubPath);
        },
        Qt::BlockingQueuedConnection);
    QVERIFY(m_portal);
    QVERIFY(registered);
    QVERIFY(m_portalBus->registerService(PortalHotkeyRegistrar::service));
}

void TestPortalHotkeyRegistrar::cleanup()
{
    m_portalBus->unregisterService(PortalHotkeyRegistrar::service);
    m_portalBus->unregisterObject(portalPath, QDBusConnection::UnregisterTree);
    // Deleted in its own thread, after any message it is still handling.
    QMetaObject::invokeMethod(m_portal, [portal = m_portal] { delete portal; }, Qt::BlockingQueuedConnection);
    m_portal = nullptr;
}

std::unique_ptr<PortalHotkeyRegistrar> TestPortalHotkeyRegistrar::makeRegistrar()
{
    auto registrar = std::make_unique<PortalHotkeyRegistrar>(*m_clientBus, shortBounds);
    registrar->onPress = [this] {
        ++m_presses;
        if (QThread::currentThread() != qApp->thread())
            QFAIL("the press arrived off the main thread");
    };
    registrar->onRelease = [this] { ++m_releases; };
    registrar->onCancel = [this] { ++m_cancels; };
    return registrar;
}

void TestPortalHotkeyRegistrar::flush()
{
    // One sender's messages arrive in order and are handed to this thread in order, so
    // the answer to a call made now comes after every signal sent before it.
    QDBusMessage ping = QDBusMessage::createMethodCall(PortalHotkeyRegistrar::service, portalPath,
                                                       "org.freedesktop.DBus.Properties", "Get");
    ping << PortalHotkeyRegistrar::interface << QStringLiteral("version");
    QDBusPendingCallWatcher watcher(m_clientBus->asyncCall(ping, waitMs));
    bool answered = false;
    connect(&watcher, &QDBusPendingCallWatcher::finished, this, [&] { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, waitMs);
}

QStringList TestPortalHotkeyRegistrar::members() const
{
    QStringList result;
    for (const FakePortal::Call &call : m_portal->calls())
        result.append(call.member);
    return result;
}

void TestPortalHotkeyRegistrar::trigger_data()
{
    QTest::addColumn<Shortcut>("shortcut");
    QTest::addColumn<QString>("trigger");

    QTest::newRow("default") << Shortcut::defaultShortcut() << "CTRL+ALT+x";
    QTest::newRow("all modifiers, in a fixed order")
        << Shortcut{49, Shortcut::Super | Shortcut::Shift | Shortcut::Control | Shortcut::Alt, "Space"}
        << "CTRL+ALT+SHIFT+LOGO+space";
    QTest::newRow("no modifiers") << Shortcut{96, 0, "F5"} << "F5";
    QTest::newRow("return") << Shortcut{36, Shortcut::Super, "↩"} << "LOGO+Return";
    QTest::newRow("punctuation by name") << Shortcut{0x2B, Shortcut::Control, ","} << "CTRL+comma";
    QTest::newRow("keypad") << Shortcut{0x4C, Shortcut::Alt, "⌤"} << "ALT+KP_Enter";
    QTest::newRow("other modifier bits ignored") << Shortcut{7, Shortcut::Control | 0x1, "X"} << "CTRL+x";
}

void TestPortalHotkeyRegistrar::trigger()
{
    QFETCH(Shortcut, shortcut);
    QFETCH(QString, trigger);
    QCOMPARE(portalTrigger(shortcut), std::optional<QString>(trigger));
}

void TestPortalHotkeyRegistrar::acceptedBindingSendsTrigger()
{
    auto registrar = makeRegistrar();
    QVERIFY(registrar->registerShortcut(Shortcut::defaultShortcut()));

    QCOMPARE(members(), QStringList({"CreateSession", "BindShortcuts"}));
    QCOMPARE(m_portal->boundIds(), QStringList({"dictation", "cancel"}));
    const QVariantMap properties = m_portal->boundProperties().value(0);
    QCOMPARE(properties.value("preferred_trigger").toString(), "CTRL+ALT+x");
    QCOMPARE(properties.value("description").toString(), "Start or finish dictation");
    const QVariantMap cancel = m_portal->boundProperties().value(1);
    QCOMPARE(cancel.value("preferred_trigger").toString(), "Escape");
    QCOMPARE(cancel.value("description").toString(), "Cancel dictation");
    // The session stays open while bound.
    QCOMPARE(m_portal->openSessions().size(), 1);
    QVERIFY(m_portal->openSessions().constFirst().startsWith(
        portalPath + "/session/" + senderElement(m_clientBus->baseService()) + '/'));

    // Registering the same shortcut again keeps the binding without asking again.
    QVERIFY(registrar->registerShortcut(Shortcut::defaultShortcut()));
    QCOMPARE(m_portal->calls().size(), 2);

    // Destroying the registrar closes the session, which ends the binding.
    const QString session = m_portal->openSessions().constFirst();
    registrar.reset();
    QTRY_VERIFY_WITH_TIMEOUT(m_portal->openSessions().isEmpty(), waitMs);
    QCOMPARE(m_portal->calls().constLast().path, session);
}

// Plasma 5.27's portal binds what CreateSession names and lists it in its answer;
// BindShortcuts there would only open the keyboard settings, so it is not called.
void TestPortalHotkeyRegistrar::firstFormBindsWhenTheSessionIsMade()
{
    m_portal->setFirstForm(true);
    auto registrar = makeRegistrar();
    QVERIFY(registrar->registerShortcut(Shortcut::defaultShortcut()));
    QCOMPARE(members(), QStringList({"CreateSession"}));
    QCOMPARE(m_portal->boundIds(), QStringList({"dictation", "cancel"}));
    QCOMPARE(m_portal->boundProperties().value(0).value("preferred_trigger").toString(), "CTRL+ALT+x");

    const QString session = m_portal->openSessions().value(0);
    m_portal->activate(session, "dictation");
    m_portal->activate(session, "dictation", "Deactivated");
    flush();
    QCOMPARE(m_presses, 1);
    QCOMPARE(m_releases, 1);
}

void TestPortalHotkeyRegistrar::bindingReportedThroughShortcutsChanged()
{
    m_portal->setReportThroughChange(true);
    auto registrar = makeRegistrar();
    QVERIFY(registrar->registerShortcut(Shortcut::defaultShortcut()));
    // The final form: named in both calls.
    QCOMPARE(members(), QStringList({"CreateSession", "BindShortcuts"}));
    const auto named = qdbus_cast<QList<PortalShortcut>>(
        m_portal->createOptions().value(0).value("shortcuts").value<QDBusArgument>());
    QCOMPARE(named.size(), 2);
    QCOMPARE(named.value(0).id, "dictation");
    QCOMPARE(m_portal->openSessions().size(), 1);
}

// Held keys: a desktop may repeat Activated until the keys are let go.
void TestPortalHotkeyRegistrar::repeatedActivationIsOnePress()
{
    auto registrar = makeRegistrar();
    QVERIFY(registrar->registerShortcut(Shortcut::defaultShortcut()));
    const QString session = m_portal->openSessions().value(0);
    for (int repeat = 0; repeat < 5; ++repeat)
        m_portal->activate(session, "dictation");
    m_portal->activate(session, "dictation", "Deactivated");
    m_portal->activate(session, "dictation");
    flush();
    QCOMPARE(m_presses, 2);
    QCOMPARE(m_releases, 1);
}

void TestPortalHotkeyRegistrar::activatedPressesOnceForOurShortcutOnly()
{
    auto registrar = makeRegistrar();
    QVERIFY(registrar->registerShortcut(Shortcut::defaultShortcut()));
    const QString session = m_portal->openSessions().value(0);
    QVERIFY(!session.isEmpty());

    m_portal->activate(session, "other");
    m_portal->activate(portalPath + "/session/1_999/someone_else", "dictation");
    m_portal->activate(session, "dictation");
    flush();
    QCOMPARE(m_presses, 1);

    // Let go and pressed again.
    m_portal->activate(session, "dictation", "Deactivated");
    m_portal->activate(session, "dictation");
    flush();
    QCOMPARE(m_presses, 2);
}

// What each signal of the portal does: Deactivated of the dictation shortcut is its
// release (holding to talk); the cancel shortcut counts only while a dictation runs;
// signals of other sessions or ids do nothing.
void TestPortalHotkeyRegistrar::signalsOfBothShortcuts_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("ownSession");
    QTest::addColumn<bool>("cancelActive");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("releases");
    QTest::addColumn<int>("cancels");

    QTest::newRow("dictation deactivated") << "Deactivated" << "dictation" << true << false << 0 << 1 << 0;
    QTest::newRow("deactivated in another session") << "Deactivated" << "dictation" << false << false << 0 << 0 << 0;
    QTest::newRow("cancel while dictating") << "Activated" << "cancel" << true << true << 0 << 0 << 1;
    QTest::newRow("cancel while idle") << "Activated" << "cancel" << true << false << 0 << 0 << 0;
    QTest::newRow("cancel of another session") << "Activated" << "cancel" << false << true << 0 << 0 << 0;
    QTest::newRow("cancel deactivated") << "Deactivated" << "cancel" << true << true << 0 << 0 << 0;
}

void TestPortalHotkeyRegistrar::signalsOfBothShortcuts()
{
    QFETCH(QString, member);
    QFETCH(QString, id);
    QFETCH(bool, ownSession);
    QFETCH(bool, cancelActive);

    auto registrar = makeRegistrar();
    QVERIFY(registrar->reportsRelease());
    QVERIFY(registrar->registerShortcut(Shortcut::defaultShortcut()));
    registrar->setCancelKeyActive(cancelActive);
    const QString session = ownSession ? m_portal->openSessions().value(0)
                                       : portalPath + "/session/1_999/someone_else";
    m_portal->activate(session, id, member);
    flush();
    QTEST(m_presses, "presses");
    QTEST(m_releases, "releases");
    QTEST(m_cancels, "cancels");
}

void TestPortalHotkeyRegistrar::notBound_data()
{
    QTest::addColumn<FakePortal::Answer>("create");
    QTest::addColumn<FakePortal::Answer>("bind");
    QTest::addColumn<QStringList>("calls");

    using A = FakePortal::Answer;
    const QStringList closed{"CreateSession", "BindShortcuts", "Close"};
    QTest::newRow("user cancels the binding") << A::Grant << A::Cancel << closed;
    QTest::newRow("binding ended otherwise") << A::Grant << A::End << closed;
    QTest::newRow("binding answered with an error") << A::Grant << A::Error << closed;
    QTest::newRow("granted without our shortcut") << A::Grant << A::GrantNothing << closed;
    QTest::newRow("session refused") << A::Cancel << A::Grant << QStringList{"CreateSession", "Close"};
    QTest::newRow("session answered with an error") << A::Error << A::Grant << QStringList{"CreateSession", "Close"};
}

void TestPortalHotkeyRegistrar::notBound()
{
    QFETCH(FakePortal::Answer, create);
    QFETCH(FakePortal::Answer, bind);
    QFETCH(QStringList, calls);
    m_portal->setAnswers(create, bind);

    auto registrar = makeRegistrar();
    QVERIFY(!registrar->registerShortcut(Shortcut::defaultShortcut()));
    // The desktop's answer, not another program's hold on the keys.
    QCOMPARE(registrar->lastRefusal(), HotkeyRegistrar::Refusal::NotConfirmed);
    QTRY_COMPARE_WITH_TIMEOUT(members(), calls, waitMs);
    QVERIFY(m_portal->openSessions().isEmpty());

    // Nothing presses for a session that was closed.
    for (const QString &session : m_portal->sessions())
        m_portal->activate(session, "dictation");
    flush();
    QCOMPARE(m_presses, 0);
}

void TestPortalHotkeyRegistrar::noAnswerEndsWithinTheBound_data()
{
    QTest::addColumn<FakePortal::Answer>("create");
    QTest::addColumn<FakePortal::Answer>("bind");
    QTest::addColumn<QStringList>("calls");

    using A = FakePortal::Answer;
    // The request left open is closed too, which ends a dialog still showing.
    QTest::newRow("session never answered")
        << A::Silent << A::Grant << QStringList{"CreateSession", "Close", "Close"};
    QTest::newRow("binding never answered")
        << A::Grant << A::Silent << QStringList{"CreateSession", "BindShortcuts", "Close", "Close"};
}

void TestPortalHotkeyRegistrar::noAnswerEndsWithinTheBound()
{
    QFETCH(FakePortal::Answer, create);
    QFETCH(FakePortal::Answer, bind);
    QFETCH(QStringList, calls);
    m_portal->setAnswers(create, bind);

    auto registrar = makeRegistrar();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!registrar->registerShortcut(Shortcut::defaultShortcut()));
    QCOMPARE(registrar->lastRefusal(), HotkeyRegistrar::Refusal::NotConfirmed);
    // It waited for the answer, and gave up (a bound of 1.5 s; far less than the wait
    // here, which only guards against waiting forever).
    QVERIFY(timer.elapsed() >= shortBounds.createSession - 100);
    QVERIFY(timer.elapsed() < 3 * waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(members(), calls, waitMs);
    QVERIFY(m_portal->openSessions().isEmpty());
}

void TestPortalHotkeyRegistrar::reRegistrationBindsInANewSession()
{
    auto registrar = makeRegistrar();
    QVERIFY(registrar->registerShortcut(Shortcut::defaultShortcut()));
    const QString first = m_portal->openSessions().value(0);

    QVERIFY(registrar->registerShortcut(controlAltY));
    // The old session is closed before the new one is asked for, so the old trigger
    // is gone; the portal binds each session once.
    QCOMPARE(members(), QStringList({"CreateSession", "BindShortcuts", "Close", "CreateSession", "BindShortcuts"}));
    QCOMPARE(m_portal->calls().at(2).path, first);
    QCOMPARE(m_portal->openSessions().size(), 1);
    // Under the same token every time, so a desktop that files shortcuts by it keeps
    // one entry for Tarnik across sessions and runs.
    QCOMPARE(m_portal->openSessions().constFirst(), first);
    QVERIFY(first.endsWith("/tarnik"));
    // Each session binds the dictation shortcut and the cancel shortcut.
    QCOMPARE(m_portal->boundProperties().value(2).value("preferred_trigger").toString(), "CTRL+ALT+y");

    m_portal->activate(first, "dictation");
    flush();
    QCOMPARE(m_presses, 1);
}

void TestPortalHotkeyRegistrar::refusedReRegistrationLeavesNothingBound()
{
    auto registrar = makeRegistrar();
    QVERIFY(registrar->registerShortcut(Shortcut::defaultShortcut()));
    const QString first = m_portal->openSessions().value(0);

    m_portal->setAnswers(FakePortal::Answer::Grant, FakePortal::Answer::Cancel);
    QVERIFY(!registrar->registerShortcut(controlAltY));
    QTRY_VERIFY_WITH_TIMEOUT(m_portal->openSessions().isEmpty(), waitMs);
    m_portal->activate(first, "dictation");

    // The caller then registers the old shortcut again, which works once the desktop
    // agrees.
    m_portal->setAnswers(FakePortal::Answer::Grant, FakePortal::Answer::Grant);
    QVERIFY(registrar->registerShortcut(Shortcut::defaultShortcut()));
    QCOMPARE(m_portal->openSessions().size(), 1);
    m_portal->activate(m_portal->openSessions().constFirst(), "dictation");
    flush();
    QCOMPARE(m_presses, 1);
}

void TestPortalHotkeyRegistrar::keyWithoutTriggerIsRefusedWithoutAsking()
{
    auto registrar = makeRegistrar();
    QVERIFY(registrar->registerShortcut(Shortcut::defaultShortcut()));
    // A key code no keyboard table knows: refused, and the old binding is dropped.
    QVERIFY(!registrar->registerShortcut(Shortcut{0x7F, Shortcut::Control, "?"}));
    // The desktop was never asked about it.
    QCOMPARE(registrar->lastRefusal(), HotkeyRegistrar::Refusal::Taken);
    QTRY_VERIFY_WITH_TIMEOUT(m_portal->openSessions().isEmpty(), waitMs);
    QCOMPARE(members(), QStringList({"CreateSession", "BindShortcuts", "Close"}));
}

void TestPortalHotkeyRegistrar::factoryChoice_data()
{
    QTest::addColumn<bool>("portalRuns");
    QTest::addColumn<bool>("offersShortcuts");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("portal");

    QTest::newRow("portal with global shortcuts") << true << true << true << true;
    QTest::newRow("portal without global shortcuts") << true << false << true << false;
    QTest::newRow("no portal on the bus") << false << false << true << false;
    QTest::newRow("no session bus") << true << true << false << false;
}

void TestPortalHotkeyRegistrar::factoryChoice()
{
    QFETCH(bool, portalRuns);
    QFETCH(bool, offersShortcuts);
    QFETCH(bool, connected);
    QFETCH(bool, portal);
    m_portal->setOffersShortcuts(offersShortcuts);
    if (!portalRuns)
        QVERIFY(m_portalBus->unregisterService(PortalHotkeyRegistrar::service));

    const QDBusConnection bus = connected ? *m_clientBus : QDBusConnection(QStringLiteral("not connected"));
    const std::unique_ptr<HotkeyRegistrar> registrar =
        createHotkeyRegistrarWithoutX11(bus, QProcessEnvironment());
    QVERIFY(registrar);
    QCOMPARE(registrar->path(), portal ? ShortcutPath::Portal : ShortcutPath::None);
    QCOMPARE(registrar->offersGlobalShortcut(), portal);
    if (!portal)
        QVERIFY(!registrar->registerShortcut(Shortcut::defaultShortcut()));
}

// A portal that binds nothing at the first registration hands over to the next way;
// one that bound before keeps the way when it refuses a later shortcut.
void TestPortalHotkeyRegistrar::fallsBackWhenThePortalBindsNothing()
{
    m_portal->setAnswers(FakePortal::Answer::Grant, FakePortal::Answer::GrantNothing);
    const std::unique_ptr<HotkeyRegistrar> registrar =
        createHotkeyRegistrarWithoutX11(*m_clientBus, QProcessEnvironment());
    QCOMPARE(registrar->path(), ShortcutPath::Portal);
    QVERIFY(!registrar->registerShortcut(Shortcut::defaultShortcut()));
    QCOMPARE(registrar->path(), ShortcutPath::None);
    QVERIFY(!registrar->offersGlobalShortcut());
    QVERIFY(registrar->pathAdvice("Control-Alt-X", "tarnik --toggle").contains("tarnik --toggle"));

    m_portal->setAnswers(FakePortal::Answer::Grant, FakePortal::Answer::Grant);
    const std::unique_ptr<HotkeyRegistrar> kept =
        createHotkeyRegistrarWithoutX11(*m_clientBus, QProcessEnvironment());
    QVERIFY(kept->registerShortcut(Shortcut::defaultShortcut()));
    m_portal->setAnswers(FakePortal::Answer::Grant, FakePortal::Answer::Cancel);
    QVERIFY(!kept->registerShortcut(controlAltY));
    QCOMPARE(kept->path(), ShortcutPath::Portal);
    QCOMPARE(kept->lastRefusal(), HotkeyRegistrar::Refusal::NotConfirmed);
}

QTEST_GUILESS_MAIN(TestPortalHotkeyRegistrar)
#include "tst_portalhotkeyregistrar.moc"
