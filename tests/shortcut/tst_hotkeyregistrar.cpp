#include "platform/gui/hotkeyregistrarfactory.h"
#include "platform/gui/x11hotkeyregistrar.h"

#include "../overlay/ownxserver.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QKeyEvent>
#include <QWidget>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

const Shortcut controlAltY{0x10, Shortcut::Control | Shortcut::Alt, "Y"};

// Waits generously: the machine is shared with other tests.
constexpr int waitMs = 10000;

} // namespace

class TestHotkeyRegistrar final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pressRunsOnceOnMainThread_data();
    void pressRunsOnceOnMainThread();
    void pressWithLockOn_data();
    void pressWithLockOn();
    void registeringTwiceKeepsOneHotkey();
    void refusedWhenAnotherClientHoldsIt();
    void previousHotkeyReleased();
    void keysWithoutAnXKeyAreRefused_data();
    void keysWithoutAnXKeyAreRefused();
    void factoryPicksX11();
    void holdAndRelease_data();
    void holdAndRelease();
    void repeatFiltering_data();
    void repeatFiltering();
    void escapeTakenOnlyWhileActive();

private:
    void xdotool(const QStringList &arguments);
    void press(const QString &keys);
    bool locked(quint16 mask) const;
    // Starts a second client holding keysym + X modifier mask; "grabbed" or "taken".
    QString startGrabber(QProcess &process, const QString &keysym, quint16 mask);

    std::unique_ptr<X11HotkeyRegistrar> m_registrar;
    int m_presses = 0;
    int m_releases = 0;
    int m_cancels = 0;
    bool m_offMainThread = false;
};

void TestHotkeyRegistrar::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display with XTEST: DISPLAY is unset (run under Xvfb, as scripts/test does)");
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("needs xdotool to send key presses to the X server");
}

void TestHotkeyRegistrar::init()
{
    m_registrar = X11HotkeyRegistrar::create();
    QVERIFY(m_registrar);
    m_presses = m_releases = m_cancels = 0;
    m_offMainThread = false;
    m_registrar->onRelease = [this] { ++m_releases; };
    m_registrar->onCancel = [this] { ++m_cancels; };
    m_registrar->onPress = [this] {
        ++m_presses;
        if (QThread::currentThread() != qApp->thread())
            m_offMainThread = true;
    };
}

void TestHotkeyRegistrar::cleanup()
{
    m_registrar.reset();
}

void TestHotkeyRegistrar::press(const QString &keys)
{
    QProcess xdotool;
    xdotool.start("xdotool", {"key", keys});
    QVERIFY2(xdotool.waitForFinished(waitMs), "xdotool did not finish");
    QCOMPARE(xdotool.exitCode(), 0);
}

bool TestHotkeyRegistrar::locked(quint16 mask) const
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_pointer_reply_t *reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
    const bool result = reply && (reply->mask & mask);
    free(reply);
    return result;
}

QString TestHotkeyRegistrar::startGrabber(QProcess &process, const QString &keysym, quint16 mask)
{
    process.start(GRABKEY_HELPER, {keysym, QString::number(mask)});
    if (!process.waitForStarted(waitMs))
        return "not started";
    QElapsedTimer timer;
    timer.start();
    while (!process.canReadLine() && process.state() == QProcess::Running && timer.elapsed() < waitMs)
        process.waitForReadyRead(500);
    return QString::fromUtf8(process.readLine()).trimmed();
}

void TestHotkeyRegistrar::pressRunsOnceOnMainThread_data()
{
    QTest::addColumn<Shortcut>("shortcut");
    QTest::addColumn<QString>("other");    // a near miss, which must not count
    QTest::addColumn<QString>("hotkey");

    QTest::newRow("default") << Shortcut::defaultShortcut() << "ctrl+alt+shift+x" << "ctrl+alt+x";
    QTest::newRow("control shift super space")
        << Shortcut{49, Shortcut::Control | Shortcut::Shift | Shortcut::Super, "Space"}
        << "ctrl+super+space" << "ctrl+shift+super+space";
    QTest::newRow("alt F5") << Shortcut{96, Shortcut::Alt, "F5"} << "ctrl+alt+F5" << "alt+F5";
}

void TestHotkeyRegistrar::pressRunsOnceOnMainThread()
{
    QFETCH(Shortcut, shortcut);
    QFETCH(QString, other);
    QFETCH(QString, hotkey);

    QVERIFY(m_registrar->registerShortcut(shortcut));
    press(other);
    press(hotkey);
    QTRY_COMPARE_WITH_TIMEOUT(m_presses, 1, waitMs);
    // Events arrive in order, so the near miss has been seen by now; wait a little for
    // a late duplicate all the same.
    QTest::qWait(300);
    QCOMPARE(m_presses, 1);
    QVERIFY(!m_offMainThread);
}

void TestHotkeyRegistrar::pressWithLockOn_data()
{
    QTest::addColumn<QString>("lockKey");
    QTest::addColumn<quint16>("lockMask");
    QTest::newRow("NumLock") << "Num_Lock" << quint16(XCB_MOD_MASK_2);
    QTest::newRow("CapsLock") << "Caps_Lock" << quint16(XCB_MOD_MASK_LOCK);
}

void TestHotkeyRegistrar::pressWithLockOn()
{
    QFETCH(QString, lockKey);
    QFETCH(quint16, lockMask);

    const bool wasLocked = locked(lockMask);
    auto restore = qScopeGuard([&] {
        if (locked(lockMask) != wasLocked)
            press(lockKey);
    });
    if (!wasLocked)
        press(lockKey);
    QTRY_VERIFY_WITH_TIMEOUT(locked(lockMask), waitMs);

    QVERIFY(m_registrar->registerShortcut(Shortcut::defaultShortcut()));
    press("ctrl+alt+x");
    QTRY_COMPARE_WITH_TIMEOUT(m_presses, 1, waitMs);
}

void TestHotkeyRegistrar::registeringTwiceKeepsOneHotkey()
{
    QVERIFY(m_registrar->registerShortcut(Shortcut::defaultShortcut()));
    QVERIFY(m_registrar->registerShortcut(Shortcut::defaultShortcut()));
    press("ctrl+alt+x");
    QTRY_COMPARE_WITH_TIMEOUT(m_presses, 1, waitMs);
    QTest::qWait(300);
    QCOMPARE(m_presses, 1);
}

void TestHotkeyRegistrar::refusedWhenAnotherClientHoldsIt()
{
    QVERIFY(m_registrar->registerShortcut(controlAltY));

    QProcess grabber;
    auto stopGrabber = qScopeGuard([&] {
        grabber.closeWriteChannel();
        if (!grabber.waitForFinished(waitMs))
            grabber.kill();
        grabber.waitForFinished(waitMs);
    });
    QCOMPARE(startGrabber(grabber, "x", XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1), "grabbed");

    // Refused, and the previous hotkey was dropped first: neither key reaches us.
    QVERIFY(!m_registrar->registerShortcut(Shortcut::defaultShortcut()));
    press("ctrl+alt+y");
    press("ctrl+alt+x");

    // The registrar works again for the next registration (the old shortcut, as after a
    // refused change), and the presses above did not count.
    QVERIFY(m_registrar->registerShortcut(controlAltY));
    press("ctrl+alt+y");
    QTRY_COMPARE_WITH_TIMEOUT(m_presses, 1, waitMs);
    QTest::qWait(300);
    QCOMPARE(m_presses, 1);
}

void TestHotkeyRegistrar::previousHotkeyReleased()
{
    QVERIFY(m_registrar->registerShortcut(Shortcut::defaultShortcut()));
    QVERIFY(m_registrar->registerShortcut(controlAltY));
    const quint16 controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    {
        // Another client can take the shortcut this one registered before...
        QProcess grabber;
        QCOMPARE(startGrabber(grabber, "x", controlAlt), "grabbed");
        grabber.closeWriteChannel();
        QVERIFY(grabber.waitForFinished(waitMs));
        // ...but not the current one.
        QProcess refused;
        QCOMPARE(startGrabber(refused, "y", controlAlt), "taken");
        QVERIFY(refused.waitForFinished(waitMs));
    }
    // Destruction releases it too.
    m_registrar.reset();
    QProcess grabber;
    QCOMPARE(startGrabber(grabber, "y", controlAlt), "grabbed");
    grabber.closeWriteChannel();
    QVERIFY(grabber.waitForFinished(waitMs));
}

void TestHotkeyRegistrar::keysWithoutAnXKeyAreRefused_data()
{
    QTest::addColumn<quint32>("keyCode");
    QTest::newRow("ISO section key, not in the table") << 0x0Au;
    QTest::newRow("far outside every keyboard") << 0xFFFFFFu;
}

void TestHotkeyRegistrar::keysWithoutAnXKeyAreRefused()
{
    QFETCH(quint32, keyCode);
    QVERIFY(!m_registrar->registerShortcut(Shortcut{keyCode, Shortcut::Control, "?"}));
}

void TestHotkeyRegistrar::factoryPicksX11()
{
    const std::unique_ptr<HotkeyRegistrar> registrar = createHotkeyRegistrar();
    QCOMPARE(registrar->path(), ShortcutPath::X11Grab);
    QVERIFY(registrar->offersGlobalShortcut());
}

void TestHotkeyRegistrar::xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start("xdotool", arguments);
    QVERIFY2(process.waitForFinished(waitMs), "xdotool did not finish");
    QCOMPARE(process.exitCode(), 0);
}

// Holding to talk on a real X server: one press when the keys go down, one release
// when they come up, however long they are held (the server repeats the key in
// the meantime), and nothing for a release of keys that were never pressed.
void TestHotkeyRegistrar::holdAndRelease_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::newRow("tap") << 0;
    QTest::newRow("held with key repeat for a second") << 1000;
}

void TestHotkeyRegistrar::holdAndRelease()
{
    QFETCH(int, holdMs);
    QVERIFY(m_registrar->reportsRelease());
    QVERIFY(m_registrar->registerShortcut(Shortcut::defaultShortcut()));
    // Key repeat on, with a quick rate, so a second's hold repeats the key many times.
    QProcess::execute("xset", {"r", "on"});
    QProcess::execute("xset", {"r", "rate", "200", "30"});

    xdotool({"keydown", "ctrl+alt+x"});
    QTRY_COMPARE_WITH_TIMEOUT(m_presses, 1, waitMs);
    QTest::qWait(holdMs);
    QCOMPARE(m_releases, 0);
    xdotool({"keyup", "ctrl+alt+x"});
    QTRY_COMPARE_WITH_TIMEOUT(m_releases, 1, waitMs);
    QTest::qWait(300);
    QCOMPARE(m_presses, 1);
    QCOMPARE(m_releases, 1);

    // The key alone, never pressed with the modifiers, comes up: nothing.
    xdotool({"keydown", "x"});
    xdotool({"keyup", "x"});
    QTest::qWait(300);
    QCOMPARE(m_presses, 1);
    QCOMPARE(m_releases, 1);
}

// Both forms of key repeat, as events reach the filter: presses without releases
// (detectable auto-repeat), and a release with a press of the same time stamp.
// Steps: "p T" a press at time T, "r T" a release at time T, "w" waiting for a
// release that has no press after it.
void TestHotkeyRegistrar::repeatFiltering_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("releases");

    QTest::newRow("press and release") << QStringList{"p 10", "r 20", "w"} << 1 << 1;
    QTest::newRow("detectable repeat") << QStringList{"p 10", "p 40", "p 70", "r 90", "w"} << 1 << 1;
    QTest::newRow("release and press of one time") << QStringList{"p 10", "r 40", "p 40", "r 70", "p 70", "r 95", "w"}
                                                   << 1 << 1;
    QTest::newRow("release without a press") << QStringList{"r 10", "w"} << 0 << 0;
    QTest::newRow("two taps") << QStringList{"p 10", "r 20", "w", "p 500", "r 520", "w"} << 2 << 2;
    QTest::newRow("a new press right after a release") << QStringList{"p 10", "r 20", "p 25", "r 30", "w"} << 2 << 2;
}

void TestHotkeyRegistrar::repeatFiltering()
{
    QFETCH(QStringList, steps);
    QVERIFY(m_registrar->registerShortcut(Shortcut::defaultShortcut()));
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(x11->connection());
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, 'x');
    QVERIFY(codes && codes[0]);
    const xcb_keycode_t keycode = codes[0];
    free(codes);
    xcb_key_symbols_free(symbols);

    for (const QString &step : std::as_const(steps)) {
        if (step == u"w") {
            QTest::qWait(200);
            continue;
        }
        xcb_key_press_event_t event{};
        event.response_type = step.startsWith(u'p') ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        event.detail = keycode;
        event.state = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
        event.time = step.mid(2).toUInt();
        m_registrar->nativeEventFilter("xcb_generic_event_t", &event, nullptr);
    }
    QTEST(m_presses, "presses");
    QTEST(m_releases, "releases");
}

// Escape belongs to the focused window except while a dictation runs.
void TestHotkeyRegistrar::escapeTakenOnlyWhileActive()
{
    QVERIFY(m_registrar->registerShortcut(Shortcut::defaultShortcut()));
    class EscapeCounter final : public QWidget {
    public:
        int escapes = 0;

    protected:
        void keyPressEvent(QKeyEvent *event) override
        {
            if (event->key() == Qt::Key_Escape)
                ++escapes;
        }
    } window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    xdotool({"windowfocus", "--sync", QString::number(window.winId())});
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), waitMs);

    press("Escape");
    QTRY_COMPARE_WITH_TIMEOUT(window.escapes, 1, waitMs);
    QCOMPARE(m_cancels, 0);

    m_registrar->setCancelKeyActive(true);
    press("Escape");
    QTRY_COMPARE_WITH_TIMEOUT(m_cancels, 1, waitMs);
    QTest::qWait(300);
    QCOMPARE(window.escapes, 1);
    // With the shortcut's modifiers still held it cancels too; with other modifiers
    // it still reaches the window.
    press("ctrl+alt+Escape");
    QTRY_COMPARE_WITH_TIMEOUT(m_cancels, 2, waitMs);
    press("shift+Escape");
    QTRY_COMPARE_WITH_TIMEOUT(window.escapes, 2, waitMs);
    QCOMPARE(m_cancels, 2);

    // A shortcut changed while a dictation runs: Escape follows its modifiers.
    QVERIFY(m_registrar->registerShortcut(Shortcut{Shortcut::defaultShortcut().keyCode,
                                                   Shortcut::Control | Shortcut::Shift, QStringLiteral("X")}));
    press("ctrl+shift+Escape");
    QTRY_COMPARE_WITH_TIMEOUT(m_cancels, 3, waitMs);
    press("ctrl+alt+Escape");
    QTRY_COMPARE_WITH_TIMEOUT(window.escapes, 3, waitMs);
    press("Escape");
    QTRY_COMPARE_WITH_TIMEOUT(m_cancels, 4, waitMs);

    m_registrar->setCancelKeyActive(false);
    press("Escape");
    QTRY_COMPARE_WITH_TIMEOUT(window.escapes, 4, waitMs);
    press("ctrl+shift+Escape");
    QTRY_COMPARE_WITH_TIMEOUT(window.escapes, 5, waitMs);
    QCOMPARE(m_cancels, 4);
}

int main(int argc, char **argv)
{
    // An X server of the tests' own: they hold keys down, toggle NumLock and need the
    // focus to stay on their window, which a window another test shows on a shared
    // display would take. xdotool and the grabbing helper inherit DISPLAY.
    std::unique_ptr<OwnXServer> server;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        server = std::make_unique<OwnXServer>(QList<QSize>{QSize(1024, 768)});
        if (server->display().isEmpty()) {
            qWarning("Could not start an X server of the tests' own (Xvfb); see scripts/setup.");
            return 1;
        }
        qputenv("DISPLAY", server->display().toLocal8Bit());
    }
    // Without a display the xcb plugin cannot start; the tests then skip themselves.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestHotkeyRegistrar test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hotkeyregistrar.moc"
