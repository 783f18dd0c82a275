// The built tarnik on a real Wayland compositor (headless sway), with and without
// XWayland, with no shortcuts portal on the bus and both engine doubles: the session
// decision (the windows' platform), dictation starting by itself at login, the status
// never promising a shortcut, `tarnik --toggle` starting and finishing a dictation
// while a Wayland window keeps the focus, and the overlay at the bottom centre, never
// taking the focus and letting a click through to the window under it. Pictures of
// the overlay go to the test output folder.
//
// sway refuses to run as root: run as root (as CTest in CI does), the test creates the
// unprivileged account tarnik-wl when missing, copies the built files it needs where
// that account can read them, and runs as it in a child process.

#include "desktopscene.h"
#include "ownpulseserver.h"
#include "stagedpath.h"
#include "swaysession.h"
#include "waylandaccount.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kLaunchMs = 90000;
constexpr int kOverlayMs = 15000;
const QString kReady = QStringLiteral("Ready · your desktop's key for tarnik --toggle to dictate");
constexpr int kBottomMargin = 65;
constexpr int kPanelWidth = 360;

bool dark(QRgb pixel)
{
    return qRed(pixel) < 110 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

/// The overlay in a picture of the output over a white window: the dark run in the
/// row a little above the bottom margin, as (left, right), or (-1, -1). Picture
/// pixels are output pixels: `scale` of them to a surface unit.
QPair<int, int> panelRow(const QImage &picture, int scale)
{
    // Above the rounded corners.
    const int y = picture.height() - (kBottomMargin + 24) * scale;
    int left = -1, right = -1;
    for (int x = 0; x < picture.width(); ++x) {
        if (dark(picture.pixel(x, y))) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    return {left, right};
}

/// The lowest dark row in a column near the panel's left edge: its bottom edge.
int panelBottom(const QImage &picture, int scale)
{
    const int x = picture.width() / 2 - (kPanelWidth / 2 - 30) * scale;
    for (int y = picture.height() - 1; y >= 0; --y) {
        if (dark(picture.pixel(x, y)))
            return y;
    }
    return -1;
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestSway final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (::geteuid() == 0)
            QFAIL("still root: the account tarnik-wl could not be used (see the message above)");
        if (const QString reason = SwaySession::unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        QDir().mkpath(stagedPath(QStringLiteral(TEST_OUTPUT_DIR)));
    }

    // "Try typing" on sway without XWayland, as a user would start it: the facts
    // say sway and wtype, and the sentence arrives through the real wtype.
    void tryTypingThroughWtype()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("wtype")).isEmpty())
            QSKIP("needs wtype: run scripts/setup");
        DesktopScene scene;
        QVERIFY2(scene.valid(), qPrintable(scene.error()));
        SwaySession sway(scene.runtimeDirectory(), false);
        QVERIFY2(sway.start(), qPrintable(sway.error()));
        // The headless seat has no keyboard: a client gets one only when a keyboard
        // appears, too late for keys a short-lived virtual keyboard sends at once. A
        // desktop always has one; here a virtual keyboard that only waits stands in.
        QProcess keyboard;
        keyboard.setProcessEnvironment(sway.clientEnvironment());
        keyboard.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("30000")});
        QVERIFY(keyboard.waitForStarted());
        QTest::qWait(300);
        int status = -1;
        const QString output =
            QString::fromUtf8(sway.run(stagedPath(QStringLiteral(TRY_TYPING_HELPER)), {}, &status));
        QVERIFY2(output.startsWith(QStringLiteral("Typing through wtype")), qPrintable(output));
        QVERIFY2(status == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("The sentence arrived exactly: wtype types right here.")),
                 qPrintable(output));
        keyboard.terminate();
        if (!keyboard.waitForFinished(3000)) {
            keyboard.kill();
            keyboard.waitForFinished(3000);
        }
    }

    void dictation_data()
    {
        QTest::addColumn<bool>("xwayland");
        // Whether tarnik can reach the compositor's layer-shell; without it (as on GNOME)
        // the overlay is the bypass panel through XWayland.
        QTest::addColumn<bool>("layerShell");
        // The output's scale: on a high-density output the overlay keeps its size in
        // surface units and is drawn with that many pixels to each.
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("picture");

        QTest::newRow("sway with XWayland") << true << true << 1 << "xwayland-layer-shell-overlay.png";
        QTest::newRow("sway without XWayland") << false << true << 1 << "layer-shell-overlay.png";
        QTest::newRow("sway without XWayland, output at scale 2")
            << false << true << 2 << "layer-shell-overlay-scale-2.png";
        QTest::newRow("the XWayland panel where layer-shell is out of reach")
            << true << false << 1 << "xwayland-panel-overlay.png";
    }

    void dictation()
    {
        QFETCH(bool, xwayland);
        QFETCH(bool, layerShell);
        QFETCH(int, scale);
        QFETCH(QString, picture);

        DesktopScene scene;
        QVERIFY2(scene.valid(), qPrintable(scene.error()));
        OwnPulseServer pulse(QStringLiteral(
            "load-module module-null-sink sink_name=wl_sink\n"
            "load-module module-remap-source master=wl_sink.monitor source_name=wl_mic\n"
            "set-default-source wl_mic\n"));
        QVERIFY2(pulse.running(), qPrintable(pulse.log()));
        SwaySession sway(scene.runtimeDirectory(), xwayland);
        QVERIFY2(sway.start(), qPrintable(sway.error()));
        if (scale != 1)
            QVERIFY(sway.command(QStringLiteral("output HEADLESS-1 scale %1").arg(scale)));

        // A user's Wayland login: no portal on the bus (the scene's bus does not exist),
        // the platform left to tarnik, typing allowed through the (preloaded) device.
        const QProcessEnvironment session = sway.clientEnvironment();
        for (const char *variable : {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
            scene.setEnvironment(QString::fromLatin1(variable), session.value(QString::fromLatin1(variable)));
        if (xwayland)
            scene.setEnvironment(QStringLiteral("DISPLAY"), sway.xDisplay());
        else
            scene.unsetEnvironment(QStringLiteral("DISPLAY"));
        // Still a Wayland login (XDG_SESSION_TYPE), but only XWayland is reachable.
        if (!layerShell)
            scene.unsetEnvironment(QStringLiteral("WAYLAND_DISPLAY"));
        scene.unsetEnvironment(QStringLiteral("QT_QPA_PLATFORM"));
        scene.unsetEnvironment(QStringLiteral("VOXTYPE_DOUBLE_XTEST"));
        scene.setEnvironment(QStringLiteral("PULSE_SERVER"), pulse.address());
        scene.setEnvironment(QStringLiteral("LD_PRELOAD"), stagedPath(QStringLiteral(UINPUT_PRELOAD)));
        scene.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                             QStringLiteral("tarnik.shell.info=true;tarnik.overlay.info=true"));

        // Login: dictation starts by itself.
        QVERIFY(scene.start({QStringLiteral("--autostart")}));
        QVERIFY2(scene.waitForStatus(kReady, kLaunchMs),
                 qPrintable(scene.statusLines().join('\n') + '\n' + scene.errorOutput()));
        QVERIFY2(scene.errorOutput().contains(QLatin1String("start: shortcut not offered on this desktop")),
                 qPrintable(scene.errorOutput()));

        // The session decision: the setup window (shown, as there is no tray) is an X11
        // window through XWayland where that exists, a Wayland one otherwise.
        QJsonObject setup;
        for (int round = 0; round < 100 && setup.isEmpty(); ++round) {
            setup = sway.focused();
            if (setup.value(QStringLiteral("pid")).toInteger() != scene.pid())
                setup = {};
            if (setup.isEmpty())
                QTest::qWait(100);
        }
        QVERIFY2(!setup.isEmpty(), "the setup window did not come up");
        QCOMPARE(setup.value(QStringLiteral("shell")).toString(),
                 xwayland ? QStringLiteral("xwayland") : QStringLiteral("xdg_shell"));
        QVERIFY(sway.command(QStringLiteral("[pid=%1] kill").arg(scene.pid())));

        // A Wayland terminal takes the focus and reports mouse clicks into a file.
        const QString clicks = scene.work() + QStringLiteral("/clicks");
        QVERIFY(sway.command(QStringLiteral("exec foot -o colors.background=ffffff -o colors.foreground=ffffff "
                                            "sh -c 'printf \"\\033[?1000h\"; stty raw -echo; exec cat > %1'")
                                 .arg(clicks)));
        QVERIFY2(sway.waitForFocus(QStringLiteral("foot"), 20000), "the terminal did not get the focus");
        QTest::qWait(500);
        const QImage before = sway.picture();
        QCOMPARE(panelRow(before, scale).first, -1);

        // A key bound to the command starts a dictation; the overlay comes up at the
        // bottom centre over the terminal, which keeps the focus.
        scene.queueTranscript(QStringLiteral("hello from wayland"));
        scene.setServerControl({{"content", "Hello from Wayland."}});
        QCOMPARE(scene.runCommand({QStringLiteral("--toggle")}, nullptr, 20000), 0);
        QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), 20000), qPrintable(scene.engineState()));

        QImage shot;
        QPair<int, int> row{-1, -1};
        for (int round = 0; round < kOverlayMs / 200 && row.first < 0; ++round) {
            QTest::qWait(200);
            shot = sway.picture(stagedPath(QStringLiteral(TEST_OUTPUT_DIR "/")) + picture);
            row = panelRow(shot, scale);
        }
        QVERIFY2(row.first >= 0, "no overlay at the bottom of the output");
        const int left = SwaySession::outputWidth / 2 - kPanelWidth * scale / 2;
        const int slack = 2 * scale;
        QVERIFY2(qAbs(row.first - left) <= slack && qAbs(row.second - (left + kPanelWidth * scale - 1)) <= slack,
                 qPrintable(QStringLiteral("panel spans %1..%2").arg(row.first).arg(row.second)));
        const int bottom = panelBottom(shot, scale);
        QVERIFY2(qAbs(bottom - (SwaySession::outputHeight - kBottomMargin * scale - 1)) <= slack,
                 qPrintable(QStringLiteral("panel ends at row %1").arg(bottom)));
        // Drawn with as many pixels as the output has, not enlarged by the compositor.
        if (layerShell)
            QVERIFY2(scene.errorOutput().contains(QStringLiteral("the overlay is drawn at scale %1").arg(scale)),
                     qPrintable(scene.errorOutput()));

        if (!layerShell) {
            // The X geometry of the bypass panel: 360 wide, its bottom edge 65 above the screen's.
            const QString windows = QString::fromUtf8(
                sway.run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}));
            static const QRegularExpression panel(QStringLiteral("\"Tarnik\".*\\s(360)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)"));
            bool found = false;
            for (const QString &line : windows.split('\n')) {
                const QRegularExpressionMatch match = panel.match(line);
                if (!match.hasMatch())
                    continue;
                const int height = match.captured(2).toInt();
                const int x = match.captured(3).toInt(), y = match.captured(4).toInt();
                if (x == left && y + height == SwaySession::outputHeight - kBottomMargin)
                    found = true;
            }
            QVERIFY2(found, qPrintable(windows));
        }

        QVERIFY2(sway.waitForFocus(QStringLiteral("foot"), 2000),
                 qPrintable(QStringLiteral("focus went to ") +
                            QString::fromUtf8(QJsonDocument(sway.focused()).toJson(QJsonDocument::Compact))));

        // A click on the overlay reaches the terminal under it. (Not through the XWayland
        // panel: measured on sway 1.7, its surface takes the clicks on it whatever its X
        // input shape says, so they never reach a Wayland window.)
        if (layerShell) {
            QVERIFY(sway.click(SwaySession::outputWidth / 2, SwaySession::outputHeight - (kBottomMargin + 10) * scale));
            for (int round = 0; round < 50 && readFile(clicks).isEmpty(); ++round)
                QTest::qWait(100);
            QVERIFY2(readFile(clicks).contains(QLatin1String("\x1b[M")),
                     "the click did not pass through the overlay");
            QVERIFY(sway.waitForFocus(QStringLiteral("foot"), 2000));
        }

        // The same key finishes it: the text is typed and the overlay goes.
        QCOMPARE(scene.runCommand({QStringLiteral("--toggle")}, nullptr, 20000), 0);
        QVERIFY2(scene.waitForEngineState(QStringLiteral("idle"), 30000), qPrintable(scene.engineState()));
        for (int round = 0; round < 100 && scene.typedTexts().isEmpty(); ++round)
            QTest::qWait(100);
        QCOMPARE(scene.typedTexts(), QStringList{QStringLiteral("Hello from Wayland.")});
        bool gone = false;
        for (int round = 0; round < kOverlayMs / 200 && !gone; ++round) {
            QTest::qWait(200);
            gone = panelRow(sway.picture(), scale).first < 0;
        }
        QVERIFY2(gone, "the overlay stayed after the dictation");
        QVERIFY(sway.waitForFocus(QStringLiteral("foot"), 2000));

        // No status ever named the shortcut, which cannot fire here.
        for (const QString &status : scene.statusLines()) {
            QVERIFY2(!status.contains(QLatin1String("Control-Alt-X")), qPrintable(status));
            QVERIFY2(!status.contains(QLatin1String("taken")), qPrintable(status));
        }
    }
};

namespace {

int runTests(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    TestSway test;
    return QTest::qExec(&test, argc, argv);
}

/// Started as root (as CTest in CI is): stages the built files, runs the tests in a
/// child process as the account, then keeps the child's pictures in the test output
/// folder and removes the stage.
int runAsAccount(int argc, char *argv[])
{
    namespace fs = std::filesystem;
    const passwd *found = WaylandAccount::find();
    char stageTemplate[] = "/tmp/tarnik-sway-stage.XXXXXX";
    if (!found || !::mkdtemp(stageTemplate))
        return runTests(argc, argv); // initTestCase fails with the reason
    const passwd user = *found;
    const fs::path stage = stageTemplate;
    int status = 1;
    std::error_code error;
    fs::create_directories(stage / fs::path(TEST_OUTPUT_DIR).relative_path(), error);
    QString stageError;
    if (WaylandAccount::stage(user, stage,
                              {QStringLiteral(POINTER_CLICK), QStringLiteral(UINPUT_PRELOAD),
                               QStringLiteral(TRY_TYPING_HELPER)},
                              &stageError)) {
        ::setenv("TARNIK_TEST_STAGE", stage.c_str(), 1);
        const pid_t child = ::fork();
        if (child == 0) {
            // Still root when that fails: initTestCase then fails with the reason.
            if (!WaylandAccount::become(user))
                std::fprintf(stderr, "tst_sway: cannot continue as %s\n", WaylandAccount::name);
            ::_exit(runTests(argc, argv));
        }
        int waitStatus = 0;
        if (child > 0 && ::waitpid(child, &waitStatus, 0) == child)
            status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1;
        fs::create_directories(TEST_OUTPUT_DIR, error);
        for (const fs::directory_entry &entry :
             fs::directory_iterator(stage / fs::path(TEST_OUTPUT_DIR).relative_path(), error))
            fs::copy_file(entry.path(), fs::path(TEST_OUTPUT_DIR) / entry.path().filename(),
                          fs::copy_options::overwrite_existing, error);
    } else {
        std::fprintf(stderr, "tst_sway: %s\n", qPrintable(stageError));
    }
    std::error_code ignored;
    fs::remove_all(stage, ignored);
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    return ::geteuid() == 0 ? runAsAccount(argc, argv) : runTests(argc, argv);
}

#include "tst_sway.moc"
