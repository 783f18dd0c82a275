#include "platform/gui/hotkeyregistrarfactory.h"
#include "platform/gui/x11hotkeyregistrar.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <xcb/xcb.h>

namespace {

const Shortcut controlAltY{0x10, Shortcut::Control | Shortcut::Alt, "Y"};

// Waits generously: the display and the machine are shared with other tests.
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

private:
    void press(const QString &keys);
    bool locked(quint16 mask) const;
    // Starts a second client holding keysym + X modifier mask; "grabbed" or "taken".
    QString startGrabber(QProcess &process, const QString &keysym, quint16 mask);

    std::unique_ptr<X11HotkeyRegistrar> m_registrar;
    int m_presses = 0;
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
    m_presses = 0;
    m_offMainThread = false;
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
    QVERIFY(dynamic_cast<X11HotkeyRegistrar *>(registrar.get()));
}

int main(int argc, char **argv)
{
    // Without a display the xcb plugin cannot start; the tests then skip themselves.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestHotkeyRegistrar test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hotkeyregistrar.moc"
