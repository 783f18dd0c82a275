// The built tarnik on the real KWin of KDE Plasma (kwin_wayland --virtual, XWayland
// on), with and without xdg-desktop-portal and KDE's backend on the session bus, with
// both engine doubles: it names the shortcut path it took (in its log and in
// `tarnik --hardware`), reaches "Ready · Control-Alt-X to dictate", and Control+Alt+X
// pressed through KWin's fake input starts a dictation with the overlay at the bottom
// centre, a second press finishes it and the text is typed once; held with hold to
// talk, the keys (repeated by KWin while held) start one dictation and their release
// finishes it; and after tarnik quits and starts again in the same login, the
// shortcut still works. Pictures of the overlay go to the test output folder.
//
// Run as root (as CTest in CI is), the test runs as the account tarnik-wl in a network
// namespace of its own; see isolatedaccount.h.

#include "desktoptest.h"
#include "isolatedaccount.h"
#include "kwinsession.h"
#include "ownpulseserver.h"
#include "waylandaccount.h"
#include "waitfor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QSettings>
#include <QTest>
#include <QUuid>
#include <csignal>
#include <memory>

using namespace DesktopTest;

namespace {

const QList<int> kShortcut{KwinSession::keyLeftCtrl, KwinSession::keyLeftAlt, KwinSession::keyX};
// Longer than KWin's wait before it repeats a held shortcut.
constexpr int kHoldMs = 1500;

} // namespace

/// Counts what KDE's global shortcut service reports for one component.
class ShortcutSignals final : public QObject {
    Q_OBJECT
public:
    int presses = 0;
    int releases = 0;
public slots:
    void pressed() { ++presses; }
    void released() { ++releases; }
};

/// A user's login on a fresh KWin: the installed tarnik (not started yet), an audio
/// server with a microphone, the session (with or without the portal), and tarnik's
/// environment pointed at it.
struct Login {
    explicit Login(bool portal)
        : pulse(QStringLiteral("load-module module-null-sink sink_name=kwin_sink\n"
                               "load-module module-remap-source master=kwin_sink.monitor source_name=kwin_mic\n"
                               "set-default-source kwin_mic\n")),
          kwin(std::make_unique<KwinSession>(scene.environment(), portal))
    {
    }

    void start()
    {
        QVERIFY2(scene.valid(), qPrintable(scene.error()));
        QVERIFY2(pulse.running(), qPrintable(pulse.log()));
        QVERIFY2(kwin->start(), qPrintable(kwin->error()));
        placeInSession(scene, *kwin, pulse.address());
    }

    DesktopScene scene;
    OwnPulseServer pulse;
    std::unique_ptr<KwinSession> kwin;
};

class TestKwin final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const QString reason = IsolatedAccount::skipReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        if (const QString failure = IsolatedAccount::failure(); !failure.isEmpty())
            QFAIL(qPrintable(QStringLiteral("not isolated as %1: ").arg(QString::fromLatin1(WaylandAccount::name))
                             + failure));
        if (const QString reason = KwinSession::unavailableReason(true); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        QDir().mkpath(stagedPath(QStringLiteral(TEST_OUTPUT_DIR)));
    }

    /// The harness itself: a key combination pressed through fake input reaches KDE's
    /// global shortcut service, with a press and a release, and a held one repeats.
    void keysReachGlobalShortcuts()
    {
        DesktopScene scene;
        QVERIFY2(scene.valid(), qPrintable(scene.error()));
        KwinSession kwin(scene.environment(), false);
        QVERIFY2(kwin.start(), qPrintable(kwin.error()));

        const QString connection = QUuid::createUuid().toString();
        QDBusConnection bus = QDBusConnection::connectToBus(kwin.busAddress(), connection);
        const QStringList action{QStringLiteral("tarnikprobe"), QStringLiteral("toggle"),
                                 QStringLiteral("Tarnik probe"), QStringLiteral("Toggle")};
        const auto kglobalaccel = [&](const QString &method, const QVariantList &arguments) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                QStringLiteral("org.kde.KGlobalAccel"), method);
            message.setArguments(arguments);
            return bus.call(message, QDBus::Block, 10000);
        };
        QCOMPARE(kglobalaccel(QStringLiteral("doRegister"), {action}).type(), QDBusMessage::ReplyMessage);
        // Control+Alt+X as a Qt key code; present and not loaded from the configuration.
        const int controlAltX = (Qt::CTRL | Qt::ALT | Qt::Key_X).toCombined();
        const QDBusMessage set =
            kglobalaccel(QStringLiteral("setShortcut"),
                         {action, QVariant::fromValue(QList<int>{controlAltX}), 0x2u | 0x4u});
        QCOMPARE(set.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(qdbus_cast<QList<int>>(set.arguments().value(0)), QList<int>{controlAltX});

        ShortcutSignals seen;
        const QString component = QStringLiteral("/component/tarnikprobe");
        const QString interface = QStringLiteral("org.kde.kglobalaccel.Component");
        QVERIFY(bus.connect(QString(), component, interface, QStringLiteral("globalShortcutPressed"), &seen,
                            SLOT(pressed())));
        QVERIFY(bus.connect(QString(), component, interface, QStringLiteral("globalShortcutReleased"), &seen,
                            SLOT(released())));

        QVERIFY(kwin.pressKeys(kShortcut));
        QVERIFY2(waitFor([&] { return seen.releases == 1; }, 10000),
                 qPrintable(QStringLiteral("%1 presses, %2 releases").arg(seen.presses).arg(seen.releases)));
        QCOMPARE(seen.presses, 1);

        QVERIFY(kwin.pressKeys(kShortcut, kHoldMs));
        QVERIFY2(waitFor([&] { return seen.releases == 2; }, 10000),
                 qPrintable(QStringLiteral("%1 presses, %2 releases").arg(seen.presses).arg(seen.releases)));
        qInfo("held %d ms: KWin reported %d presses for one hold", kHoldMs, seen.presses - 1);
        QVERIFY(seen.presses > 2);
        QDBusConnection::disconnectFromBus(connection);
    }

    void dictation_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<QString>("picture");

        const QString portal = QStringLiteral("GlobalShortcuts portal");
        const QString kglobalaccel = QStringLiteral("KDE global shortcuts");
        QTest::newRow("with the portal") << true << portal << false << "kwin-portal-overlay.png";
        QTest::newRow("with the portal, hold to talk") << true << portal << true << QString();
        QTest::newRow("without the portal") << false << kglobalaccel << false << "kwin-kglobalaccel-overlay.png";
        QTest::newRow("without the portal, hold to talk") << false << kglobalaccel << true << QString();
    }

    void dictation()
    {
        QFETCH(bool, portal);
        QFETCH(QString, path);
        QFETCH(bool, hold);
        QFETCH(QString, picture);

        Login login(portal);
        if (hold) {
            QSettings settings(login.scene.configFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("shortcutMode"), QStringLiteral("hold"));
        }
        DesktopScene &scene = login.scene;
        KwinSession &kwin = *login.kwin;
        login.start();
        if (QTest::currentTestFailed())
            return;

        QByteArray hardware;
        QCOMPARE(scene.runCommand({QStringLiteral("--hardware")}, &hardware, 60000), 0);
        QVERIFY2(hasLineStarting(hardware, QStringLiteral("Shortcut: ") + path), hardware.constData());

        // Login: dictation starts by itself, with the shortcut bound.
        QVERIFY(scene.start({QStringLiteral("--autostart")}));
        QVERIFY2(scene.waitForStatus(ready, launchMs),
                 qPrintable(scene.statusLines().join('\n') + '\n' + scene.errorOutput()));
        QVERIFY2(scene.errorOutput().contains(QStringLiteral("shortcut path: ") + path),
                 qPrintable(scene.errorOutput()));

        // A plain Wayland window has the focus (and covers the setup window).
        const QString events = scene.work() + QStringLiteral("/window-events");
        QProcessEnvironment window = kwin.clientEnvironment();
        window.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        QVERIFY(kwin.startClient(stagedPath(QStringLiteral(PROBE_WINDOW)), {events}, window,
                                 QStringLiteral("probewindow.log")));
        QVERIFY2(waitFor([&] { return lastWindowEvent(events) == QLatin1String("active"); }, 20000),
                 qPrintable(windowEvents(events).join(' ')));
        QTest::qWait(500);
        QVERIFY2(overlayRow(kwin.picture()).first < 0, "something dark where the overlay goes, before dictation");

        scene.queueTranscript(QStringLiteral("hello from kwin"));
        scene.setServerControl({{"content", "Hello from KWin."}});
        if (hold) {
            // The keys held start one dictation, however often KWin repeats them while
            // they are down, and their release finishes it.
            QProcess *held = kwin.holdKeys(kShortcut, kHoldMs);
            QVERIFY(held);
            QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), kHoldMs + 20000),
                     qPrintable(scene.engineState() + '\n' + scene.errorOutput()));
            QVERIFY(held->waitForFinished(kHoldMs + 20000));
            QCOMPARE(held->exitCode(), 0);
        } else {
            // The shortcut starts a dictation, with the overlay at the bottom centre; the
            // same shortcut finishes it.
            QVERIFY(kwin.pressKeys(kShortcut));
            QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), 20000),
                     qPrintable(scene.engineState() + '\n' + scene.errorOutput()));
            QImage shot;
            QVERIFY2(waitFor([&] {
                         shot = kwin.picture(stagedPath(QStringLiteral(TEST_OUTPUT_DIR "/")) + picture);
                         return overlayPlacementProblem(shot).isEmpty();
                     }, 15000),
                     qPrintable(overlayPlacementProblem(shot)));
            // The window under it keeps the focus.
            QCOMPARE(lastWindowEvent(events), QStringLiteral("active"));
            QVERIFY(kwin.pressKeys(kShortcut));
        }

        // The text is typed once; one start from idle, nothing thrown away.
        QVERIFY2(waitFor([&] { return !scene.typedTexts().isEmpty(); }, 30000),
                 qPrintable(scene.engineState() + ' ' + recordingCommands(scene).join(' ')));
        QVERIFY2(scene.waitForEngineState(QStringLiteral("idle"), 30000), qPrintable(scene.engineState()));
        QCOMPARE(scene.typedTexts(), QStringList{QStringLiteral("Hello from KWin.")});
        const QStringList commands = recordingCommands(scene);
        QCOMPARE(commands.filter(QStringLiteral("@idle")).size(), 1);
        QVERIFY2(commands.filter(QStringLiteral("cancel")).isEmpty(), qPrintable(commands.join(' ')));
        QVERIFY2(waitFor([&] { return overlayRow(kwin.picture()).first < 0; }, 15000),
                 "the overlay stayed after the dictation");
    }

    /// Quit and started again in the same login (from the tray, or after a crash), the
    /// shortcut still starts a dictation: the status must not promise a key that the
    /// desktop still gives to the copy that ended.
    void restart_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::newRow("with the portal") << true;
        QTest::newRow("without the portal") << false;
    }

    void restart()
    {
        QFETCH(bool, portal);

        Login login(portal);
        DesktopScene &scene = login.scene;
        KwinSession &kwin = *login.kwin;
        login.start();
        if (QTest::currentTestFailed())
            return;

        QVERIFY(scene.start({QStringLiteral("--autostart")}));
        QVERIFY2(scene.waitForStatus(ready, launchMs),
                 qPrintable(scene.statusLines().join('\n') + '\n' + scene.errorOutput()));
        QVERIFY(scene.signal(SIGTERM));
        QVERIFY(scene.waitForExit(30000));
        const qsizetype statusBefore = scene.statusLines().size();
        QVERIFY(scene.start({QStringLiteral("--autostart")}));
        QVERIFY2(waitFor([&] { return !scene.statusLines().mid(statusBefore).filter(ready).isEmpty(); }, launchMs),
                 qPrintable(scene.statusLines().mid(statusBefore).join('\n') + '\n' + scene.errorOutput()));

        scene.queueTranscript(QStringLiteral("again on kwin"));
        scene.setServerControl({{"content", "Again on KWin."}});
        QVERIFY(kwin.pressKeys(kShortcut));
        if (!scene.waitForEngineState(QStringLiteral("recording"), 20000)) {
            // Which component holds the keys now.
            const QByteArray components = kwin.run(
                QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                          QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("--object-path"),
                                          QStringLiteral("/kglobalaccel"), QStringLiteral("--method"),
                                          QStringLiteral("org.kde.KGlobalAccel.allMainComponents")});
            QFAIL(qPrintable(QStringLiteral("the shortcut did nothing after the restart; the desktop's shortcut "
                                            "components: ")
                             + QString::fromUtf8(components)));
        }
        QVERIFY(kwin.pressKeys(kShortcut));
        QVERIFY(waitFor([&] { return !scene.typedTexts().isEmpty(); }, 30000));
        QCOMPARE(scene.typedTexts(), QStringList{QStringLiteral("Again on KWin.")});
    }
};

namespace {

int runTests(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    TestKwin test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace

int main(int argc, char *argv[])
{
    return IsolatedAccount::main(argc, argv,
                                 {"tst_kwin",
                                  {QStringLiteral(FAKE_KEYS), QStringLiteral(PROBE_WINDOW),
                                   QStringLiteral(UINPUT_PRELOAD)},
                                  QStringLiteral(TEST_OUTPUT_DIR),
                                  false,
                                  runTests});
}

#include "tst_kwin.moc"
