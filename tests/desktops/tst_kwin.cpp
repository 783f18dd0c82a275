// The built tarnik on the real KWin of KDE Plasma (kwin_wayland --virtual, XWayland
// on), with and without xdg-desktop-portal and KDE's backend on the session bus, with
// both engine doubles: it names the shortcut path it took (in its log and in
// `tarnik --hardware`), reaches "Ready · Control-Alt-X to dictate", and Control+Alt+X
// pressed through KWin's fake input starts a dictation with the overlay at the bottom
// centre, a second press finishes it and the text is typed once; held with hold to
// talk, the keys (repeated by KWin while held) start one dictation and their release
// finishes it. Pictures of the overlay go to the test output folder.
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

class TestKwin final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const QString reason = IsolatedAccount::skipReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        if (const QString failure = IsolatedAccount::failure(); !failure.isEmpty())
            QFAIL(qPrintable(QStringLiteral("not isolated as %1: ").arg(QString::fromLatin1(WaylandAccount::name)) + failure));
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
            kglobalaccel(QStringLiteral("setShortcut"), {action, QVariant::fromValue(QList<int>{controlAltX}), 0x2u | 0x4u});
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
        QTest::addColumn<QString>("picture");

        QTest::newRow("with the portal") << true << "GlobalShortcuts portal" << "kwin-portal-overlay.png";
        QTest::newRow("without the portal") << false << "KDE global shortcuts" << "kwin-kglobalaccel-overlay.png";
    }

    void dictation()
    {
        QFETCH(bool, portal);
        QFETCH(QString, path);
        QFETCH(QString, picture);

        DesktopScene scene;
        QVERIFY2(scene.valid(), qPrintable(scene.error()));
        OwnPulseServer pulse(QStringLiteral("load-module module-null-sink sink_name=kwin_sink\n"
                                            "load-module module-remap-source master=kwin_sink.monitor source_name=kwin_mic\n"
                                            "set-default-source kwin_mic\n"));
        QVERIFY2(pulse.running(), qPrintable(pulse.log()));
        KwinSession kwin(scene.environment(), portal);
        QVERIFY2(kwin.start(), qPrintable(kwin.error()));
        placeInSession(scene, kwin, pulse.address());

        QByteArray hardware;
        QCOMPARE(scene.runCommand({QStringLiteral("--hardware")}, &hardware, 60000), 0);
        QVERIFY2(hasLineStarting(hardware, QStringLiteral("Shortcut: ") + path), hardware.constData());

        // Login: dictation starts by itself, with the shortcut bound.
        QVERIFY(scene.start({QStringLiteral("--autostart")}));
        QVERIFY2(scene.waitForStatus(ready, launchMs),
                 qPrintable(scene.statusLines().join('\n') + '\n' + scene.errorOutput()));
        QVERIFY2(scene.errorOutput().contains(QStringLiteral("shortcut path: ") + path), qPrintable(scene.errorOutput()));

        // A plain Wayland window has the focus (and covers the setup window).
        const QString events = scene.work() + QStringLiteral("/window-events");
        QProcessEnvironment window = kwin.clientEnvironment();
        window.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        QVERIFY(kwin.startClient(stagedPath(QStringLiteral(PROBE_WINDOW)), {events}, window, QStringLiteral("probewindow.log")));
        QVERIFY2(waitFor([&] { return windowEvents(events).value(windowEvents(events).size() - 1) == QLatin1String("active"); }, 20000),
                 qPrintable(windowEvents(events).join(' ')));
        QTest::qWait(500);
        QVERIFY2(overlayRow(kwin.picture()).first < 0, "something dark where the overlay goes, before dictation");

        // The shortcut starts a dictation, with the overlay at the bottom centre.
        scene.queueTranscript(QStringLiteral("hello from kwin"));
        scene.setServerControl({{"content", "Hello from KWin."}});
        QVERIFY(kwin.pressKeys(kShortcut));
        QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), 20000),
                 qPrintable(scene.engineState() + '\n' + scene.errorOutput()));
        QImage shot;
        QVERIFY2(waitFor([&] {
                     shot = kwin.picture(stagedPath(QStringLiteral(TEST_OUTPUT_DIR "/")) + picture);
                     return overlayPlacementProblem(shot).isEmpty();
                 }, 15000),
                 qPrintable(overlayPlacementProblem(shot)));

        // The same shortcut finishes it; the text is typed once.
        QVERIFY(kwin.pressKeys(kShortcut));
        QVERIFY2(scene.waitForEngineState(QStringLiteral("idle"), 30000), qPrintable(scene.engineState()));
        QVERIFY(waitFor([&] { return !scene.typedTexts().isEmpty(); }, 10000));
        QCOMPARE(scene.typedTexts(), QStringList{QStringLiteral("Hello from KWin.")});
        QVERIFY2(waitFor([&] { return overlayRow(kwin.picture()).first < 0; }, 15000),
                 "the overlay stayed after the dictation");

        // Hold to talk: the keys held start one dictation, however often KWin repeats
        // them, and their release finishes it.
        QVERIFY(scene.signal(SIGTERM));
        QVERIFY(scene.waitForExit(30000));
        {
            QSettings settings(scene.configFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("shortcutMode"), QStringLiteral("hold"));
        }
        const qsizetype statusBefore = scene.statusLines().size();
        QVERIFY(scene.start({QStringLiteral("--autostart")}));
        QVERIFY2(waitFor([&] { return scene.statusLines().mid(statusBefore).contains(ready); }, launchMs),
                 qPrintable(scene.statusLines().mid(statusBefore).join('\n') + '\n' + scene.errorOutput()));
        const qsizetype commandsBefore = scene.voxtypeEvents().size();
        scene.queueTranscript(QStringLiteral("held on kwin"));
        scene.setServerControl({{"content", "Held on KWin."}});
        QProcess *held = kwin.holdKeys(kShortcut, kHoldMs);
        QVERIFY(held);
        QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), kHoldMs + 20000),
                 qPrintable(scene.engineState() + '\n' + scene.errorOutput()));
        QVERIFY(held->waitForFinished(kHoldMs + 20000));
        QCOMPARE(held->exitCode(), 0);
        QVERIFY2(waitFor([&] { return scene.typedTexts().size() == 2; }, 30000),
                 qPrintable(scene.typedTexts().join('|') + '\n' + recordingCommands(scene, commandsBefore).join(' ')));
        QVERIFY2(scene.waitForEngineState(QStringLiteral("idle"), 30000), qPrintable(scene.engineState()));
        QCOMPARE(scene.typedTexts(), (QStringList{QStringLiteral("Hello from KWin."), QStringLiteral("Held on KWin.")}));
        // One start from idle, nothing thrown away.
        const QStringList commands = recordingCommands(scene, commandsBefore);
        QCOMPARE(commands.filter(QStringLiteral("@idle")).size(), 1);
        QVERIFY2(commands.filter(QStringLiteral("cancel")).isEmpty(), qPrintable(commands.join(' ')));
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
                                  {QStringLiteral(FAKE_KEYS), QStringLiteral(PROBE_WINDOW), QStringLiteral(UINPUT_PRELOAD)},
                                  QStringLiteral(TEST_OUTPUT_DIR),
                                  false,
                                  runTests});
}

#include "tst_kwin.moc"
