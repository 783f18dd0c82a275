// The built tarnik on the real GNOME Shell (gnome-shell --headless --wayland, with
// XWayland, dconf and gnome-settings-daemon's media-keys plugin), without a shortcuts
// portal and with xdg-desktop-portal offering only KDE's backend (whose global
// shortcuts cannot work without KWin), with both engine doubles. Its GNOME keyboard
// shortcut (the custom keybinding it writes from its setup window, written here with
// gsettings) is found at start: tarnik names that path in its log and in
// `tarnik --hardware`, reaches "Ready · Control-Alt-X to dictate" in bounded time,
// and Control+Alt+X sent through Mutter's RemoteDesktop starts a dictation with the
// overlay (an XWayland panel) at the bottom centre; a second one finishes it and the
// text is typed once. Whether a click on the panel reaches the window under it is
// measured and reported. Pictures go to the test output folder.
//
// Run as root (as CTest in CI is), the test runs as the account tarnik-wl in a network
// namespace and a mount namespace of its own; see isolatedaccount.h.

#include "desktoptest.h"
#include "gnomesession.h"
#include "isolatedaccount.h"
#include "ownpulseserver.h"
#include "waylandaccount.h"
#include "waitfor.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace DesktopTest;

namespace {

const QList<quint32> kShortcut{GnomeSession::keysymControlL, GnomeSession::keysymAltL, GnomeSession::keysymX};
const QString kMediaKeys = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString kCustomKeybindings = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");
const QString kTarnikEntry = kCustomKeybindings + QStringLiteral("tarnik/");

/// Appends a custom keybinding to the user's list as GNOME Settings (and Tarnik's
/// setup window) write one; false when gsettings refused.
bool addKeybinding(GnomeSession &gnome, const QString &path, const QString &name, const QString &command,
                   const QString &binding)
{
    QByteArray current;
    if (!gnome.gsettings({QStringLiteral("get"), kMediaKeys, QStringLiteral("custom-keybindings")}, &current))
        return false;
    // "@as []" when empty, else "['/a/', '/b/']".
    QStringList paths;
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    for (const QRegularExpressionMatch &match : quoted.globalMatch(QString::fromUtf8(current)))
        paths << match.captured(1);
    paths << path;
    QStringList quotedPaths;
    for (const QString &entry : paths)
        quotedPaths << QLatin1Char('\'') + entry + QLatin1Char('\'');
    const QString schema = kMediaKeys + QStringLiteral(".custom-keybinding:") + path;
    return gnome.gsettings({QStringLiteral("set"), schema, QStringLiteral("name"), name})
           && gnome.gsettings({QStringLiteral("set"), schema, QStringLiteral("command"), command})
           && gnome.gsettings({QStringLiteral("set"), schema, QStringLiteral("binding"), binding})
           && gnome.gsettings({QStringLiteral("set"), kMediaKeys, QStringLiteral("custom-keybindings"),
                               QLatin1Char('[') + quotedPaths.join(QStringLiteral(", ")) + QLatin1Char(']')});
}

/// The X geometry of tarnik's panel in `xwininfo -root -tree`: (x, y, width, height),
/// or empty.
QList<int> panelGeometry(const QString &windows)
{
    static const QRegularExpression panel(QStringLiteral("\"Tarnik\".*\\s(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)"));
    for (const QString &line : windows.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = panel.match(line);
        if (match.hasMatch() && match.captured(1).toInt() == overlayWidth)
            return {match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(),
                    match.captured(2).toInt()};
    }
    return {};
}

qsizetype pressCount(const QString &events)
{
    return windowEvents(events).filter(QRegularExpression(QStringLiteral("^press "))).size();
}

} // namespace

class TestGnome final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const QString reason = IsolatedAccount::skipReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        if (const QString failure = IsolatedAccount::failure(); !failure.isEmpty())
            QFAIL(qPrintable(QStringLiteral("not isolated as %1: ").arg(QString::fromLatin1(WaylandAccount::name))
                             + failure));
        if (const QString reason = GnomeSession::unavailableReason(true); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        QDir().mkpath(stagedPath(QStringLiteral(TEST_OUTPUT_DIR)));
    }

    /// The harness itself: a custom keybinding written with gsettings runs its
    /// command when its keys are sent through RemoteDesktop.
    void keysReachCustomKeybindings()
    {
        DesktopScene scene;
        QVERIFY2(scene.valid(), qPrintable(scene.error()));
        GnomeSession gnome(scene.environment(), false);
        QVERIFY2(gnome.start(), qPrintable(gnome.error()));
        const QString fired = scene.work() + QStringLiteral("/fired");
        QVERIFY(addKeybinding(gnome, kCustomKeybindings + QStringLiteral("probe/"), QStringLiteral("Probe"),
                              QStringLiteral("touch ") + fired, QStringLiteral("<Control><Alt>x")));
        // The plugin grabs the keys once it has seen the new entry.
        bool ran = false;
        for (int round = 0; round < 20 && !ran; ++round) {
            QVERIFY(gnome.pressKeys(kShortcut));
            ran = waitFor([&] { return QFile::exists(fired); }, 1000);
        }
        QVERIFY2(ran, qPrintable(logTail(gnome.folder() + QStringLiteral("/gsd-media-keys.log"))));
    }

    void dictation_data()
    {
        QTest::addColumn<bool>("kdePortal");
        QTest::addColumn<QString>("picture");

        QTest::newRow("GNOME without a portal") << false << "gnome-overlay.png";
        QTest::newRow("GNOME with KDE's portal backend installed") << true << "gnome-kde-portal-overlay.png";
    }

    void dictation()
    {
        QFETCH(bool, kdePortal);
        QFETCH(QString, picture);
        const QString path = QStringLiteral("GNOME keyboard shortcut");

        DesktopScene scene;
        QVERIFY2(scene.valid(), qPrintable(scene.error()));
        OwnPulseServer pulse(
            QStringLiteral("load-module module-null-sink sink_name=gnome_sink\n"
                           "load-module module-remap-source master=gnome_sink.monitor source_name=gnome_mic\n"
                           "set-default-source gnome_mic\n"));
        QVERIFY2(pulse.running(), qPrintable(pulse.log()));
        GnomeSession gnome(scene.environment(), kdePortal);
        QVERIFY2(gnome.start(), qPrintable(gnome.error()));
        placeInSession(scene, gnome, pulse.address());

        // The entry tarnik's setup window writes, in front of one of the user's own.
        QVERIFY(addKeybinding(gnome, kCustomKeybindings + QStringLiteral("custom0/"),
                              QStringLiteral("Terminal"), QStringLiteral("true"), QStringLiteral("<Super>t")));
        QVERIFY(addKeybinding(gnome, kTarnikEntry, QStringLiteral("Tarnik dictation"),
                              scene.appDirectory() + QStringLiteral("/bin/tarnik --toggle"),
                              QStringLiteral("<Control><Alt>x")));

        QByteArray hardware;
        QCOMPARE(scene.runCommand({QStringLiteral("--hardware")}, &hardware, 60000), 0);
        QVERIFY2(hasLineStarting(hardware, QStringLiteral("Shortcut: ") + path), hardware.constData());

        // Login: ready with the shortcut named, in bounded time even where the portal
        // never answers.
        QVERIFY(scene.start({QStringLiteral("--autostart")}));
        QVERIFY2(scene.waitForStatus(ready, launchMs),
                 qPrintable(scene.statusLines().join('\n') + '\n' + scene.errorOutput()));
        QVERIFY2(scene.errorOutput().contains(QStringLiteral("shortcut path: ") + path),
                 qPrintable(scene.errorOutput()));

        // A plain Wayland window has the focus (and covers the setup window).
        const QString events = scene.work() + QStringLiteral("/window-events");
        QProcessEnvironment window = gnome.clientEnvironment();
        window.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        QVERIFY(gnome.startClient(stagedPath(QStringLiteral(PROBE_WINDOW)), {events}, window,
                                  QStringLiteral("probewindow.log")));
        QVERIFY2(waitFor([&] { return lastWindowEvent(events) == QLatin1String("active"); }, 20000),
                 qPrintable(windowEvents(events).join(' ')));
        QTest::qWait(500);

        // The shortcut starts a dictation; the panel is at the bottom centre.
        scene.queueTranscript(QStringLiteral("hello from gnome"));
        scene.setServerControl({{"content", "Hello from GNOME."}});
        QVERIFY(gnome.pressKeys(kShortcut));
        QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), 20000),
                 qPrintable(scene.engineState() + '\n' + scene.errorOutput() + '\n'
                            + logTail(gnome.folder() + QStringLiteral("/gsd-media-keys.log"))));
        QList<int> geometry;
        QVERIFY2(waitFor([&] {
                     geometry = panelGeometry(QString::fromUtf8(
                         gnome.run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")},
                                   nullptr, 5000)));
                     return !geometry.isEmpty();
                 }, 15000),
                 "no overlay panel on XWayland");
        QCOMPARE(geometry.value(0), DesktopSession::outputWidth / 2 - overlayWidth / 2);
        QCOMPARE(geometry.value(1) + geometry.value(3), DesktopSession::outputHeight - overlayBottomMargin);
        QImage shot;
        QVERIFY2(waitFor([&] {
                     shot = gnome.picture(stagedPath(QStringLiteral(TEST_OUTPUT_DIR "/")) + picture);
                     return overlayPlacementProblem(shot).isEmpty();
                 }, 15000),
                 qPrintable(overlayPlacementProblem(shot)));
        // The window under it keeps the focus.
        QCOMPARE(lastWindowEvent(events), QStringLiteral("active"));

        // Measured, not required: whether a click on the panel reaches the window under
        // it through the panel's empty X input shape. Mutter 43 lets some such clicks
        // through and not others, so the outcome is reported, not asserted. A click
        // beside the panel first shows that clicks arrive at all.
        const qsizetype pressesBefore = pressCount(events);
        QVERIFY(gnome.click(200, 500));
        QVERIFY2(waitFor([&] { return pressCount(events) > pressesBefore; }, 5000),
                 qPrintable(windowEvents(events).join(' ')));
        QVERIFY(gnome.click(DesktopSession::outputWidth / 2, DesktopSession::outputHeight - overlayBottomMargin - 10));
        const bool passedThrough = waitFor([&] { return pressCount(events) > pressesBefore + 1; }, 3000);
        qInfo("a click on the overlay panel %s the window under it (window events: %s)",
              passedThrough ? "reached" : "did not reach", qPrintable(windowEvents(events).join(QStringLiteral(", "))));
        if (!passedThrough) {
            QVERIFY(gnome.click(DesktopSession::outputWidth / 2 + 50,
                                DesktopSession::outputHeight - overlayBottomMargin - 10));
            qInfo("a second click on the panel %s the window under it",
                  waitFor([&] { return pressCount(events) > pressesBefore + 1; }, 3000) ? "reached" : "did not reach");
        }
        QCOMPARE(scene.engineState(), QStringLiteral("recording"));

        // The same shortcut finishes it; the text is typed once.
        QVERIFY(gnome.pressKeys(kShortcut));
        QVERIFY2(scene.waitForEngineState(QStringLiteral("idle"), 30000), qPrintable(scene.engineState()));
        QVERIFY(waitFor([&] { return !scene.typedTexts().isEmpty(); }, 10000));
        QCOMPARE(scene.typedTexts(), QStringList{QStringLiteral("Hello from GNOME.")});
        const QStringList commands = recordingCommands(scene);
        QCOMPARE(commands.filter(QStringLiteral("@idle")).size(), 1);
        QVERIFY2(commands.filter(QStringLiteral("cancel")).isEmpty(), qPrintable(commands.join(' ')));

        // The user's own entry is still there beside tarnik's.
        QByteArray list;
        QVERIFY(gnome.gsettings({QStringLiteral("get"), kMediaKeys, QStringLiteral("custom-keybindings")}, &list));
        QVERIFY2(list.contains("custom0") && list.contains("tarnik"), list.constData());
    }
};

namespace {

int runTests(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    TestGnome test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace

int main(int argc, char *argv[])
{
    return IsolatedAccount::main(argc, argv,
                                 {"tst_gnome",
                                  {QStringLiteral(PROBE_WINDOW), QStringLiteral(UINPUT_PRELOAD)},
                                  QStringLiteral(TEST_OUTPUT_DIR),
                                  true,
                                  runTests});
}

#include "tst_gnome.moc"
