// The demo scene: one dictation with the built tarnik on a headless desktop, told
// step by step for a person to read, with pictures saved along the way. It runs the
// same installation and the same real input as the end-to-end test (engine doubles
// for the speech engine and the completion server, the real shortcut, speech into the
// virtual microphone, typing through XTEST) and ends Tarnik from its tray menu.
//   tarnik_demo PICTURES_DIR

#include "desktopscene.h"
#include "speech.h"
#include "textwindow.h"
#include "traymenu.h"
#include "trayhost.h"
#include "x11windows.h"
#include "xdotool.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <functional>

namespace {

// Passed to XDoTool::key both to start and to stop each dictation, since each press toggles.
const QString kShortcut = QStringLiteral("ctrl+alt+x");
// Synthesised to speech.wav and played into the virtual microphone; only the overlay's level bars
// react to it.
const QString kSpoken = QStringLiteral("So, um, this is a test of Tarnik. It types what I say.");
// What a speech recogniser makes of it; the doubles cannot hear, so they are told.
const QString kTranscript = QStringLiteral("so um this is a test of tarnik it types what i say");
// The answer the completion double is told to give; the first dictation expects exactly this text
// in the window.
const QString kCleaned = QStringLiteral("This is a test of Tarnik. It types what I say.");
// The second dictation's transcript, and the text expected in the window once the invented answer
// is refused.
const QString kSecondTranscript = QStringLiteral("please send the report tomorrow");
// Contains words that are not in kSecondTranscript.
const QString kInvented = QStringLiteral("Sure! Please send the final quarterly report tomorrow before lunch.");

// Started first thing in main, so every line printed by say carries the seconds elapsed since
// launch.
QElapsedTimer g_clock;

void say(const QString &line)
{
    // The flush keeps the narration in order with other output even when stdout is a pipe.
    std::printf("[%5.1f s] %s\n", g_clock.elapsed() / 1000.0, line.toUtf8().constData());
    std::fflush(stdout);
}

/// Ends the scene early; unwinding ends Tarnik and its engines with it.
struct DemoFailure {
    QString why;
};

[[noreturn]] void giveUp(const QString &why)
{
    throw DemoFailure{why};
}

/// Waits with the event loop running, printing Tarnik's new status lines as they come.
class StatusFollower {
public:
    // Holds only a reference, so the scene must outlive the follower.
    explicit StatusFollower(const DesktopScene &scene) : m_scene(scene) {}

    // Prints new status lines and then checks once per round, so even a zero timeout checks once.
    // Polling through QTest::qWait keeps the text window and the tray processing events.
    bool waitFor(const std::function<bool()> &check, int milliseconds)
    {
        const QDeadlineTimer deadline(milliseconds);
        for (;;) {
            printNew();
            if (check())
                return true;
            if (deadline.hasExpired())
                return false;
            QTest::qWait(25);
        }
    }

    void printNew()
    {
        // statusLines rereads the whole stderr file; m_printed marks how many lines were already
        // printed, so each line is printed once.
        const QStringList lines = m_scene.statusLines();
        for (qsizetype i = m_printed; i < lines.size(); ++i)
            say(QStringLiteral("   Tarnik's status: “%1”").arg(lines[i]));
        m_printed = lines.size();
    }

private:
    const DesktopScene &m_scene;
    qsizetype m_printed = 0;
};

// Returns a note rather than failing, so a missing picture never ends the demo.
QString saved(const QImage &image, const QString &directory, const QString &name)
{
    const QString path = directory + QLatin1Char('/') + name;
    if (image.isNull() || !image.save(path))
        return QStringLiteral("(could not be saved)");
    return path;
}

/// Bright pixels in the lower half of the overlay, where its level bars are.
int litPixels(const QImage &panel)
{
    int lit = 0;
    for (int y = panel.height() / 2; y < panel.height(); ++y)
        for (int x = 0; x < panel.width(); ++x)
            lit += qGray(panel.pixel(x, y)) > 60;
    return lit;
}

/// Tarnik's mapped ordinary window (its setup window), if one is on the screen.
std::optional<TopWindow> setupWindowOf(const X11Windows &display, qint64 pid)
{
    for (const TopWindow &window : display.windowsOf(pid)) {
        if (window.mapped && !window.overrideRedirect && window.geometry.width() > 200)
            return window;
    }
    return std::nullopt;
}

// Returns 0 when both engines are gone after the quit and 1 otherwise; every earlier failure
// throws DemoFailure.
int runDemo(const QString &pictures)
{
    if (!QDir().mkpath(pictures))
        giveUp(QStringLiteral("The pictures folder %1 could not be made; pass a writable folder.").arg(pictures));
    // Checked before anything is opened, so a missing tool is reported with its own reason.
    if (const QString reason = DesktopScene::unavailableReason(); !reason.isEmpty())
        giveUp(QStringLiteral("The demo cannot run here: %1.").arg(reason));

    const X11Windows display;
    if (!display.connected())
        giveUp(QStringLiteral("The X display %1 cannot be reached.").arg(qEnvironmentVariable("DISPLAY")));
    TrayHost tray;
    if (!tray.start())
        giveUp(tray.error());
    say(QStringLiteral("A headless desktop with a system tray (display %1).").arg(qEnvironmentVariable("DISPLAY")));

    DesktopScene scene;
    if (!scene.valid())
        giveUp(scene.error());
    say(QStringLiteral("Installed Tarnik as a user has it, in %1:").arg(scene.root()));
    say(QStringLiteral("   the built tarnik and scrivel; test models, already downloaded and verified; settings that "
                       "say the first run is done."));
    say(QStringLiteral("   Stand-ins for the two outside engines: a VoxType double (it cannot hear, so it is given "
                       "the transcript a recogniser would make, and types it with XTEST) and a llama-server double "
                       "(it answers with the cleanup a model would give)."));
    // The transcript and the cleanup answer are set before the app starts, so the first dictation
    // already has them.
    scene.queueTranscript(kTranscript);
    scene.setServerControl({{"content", kCleaned}});

    const QString wav = scene.work() + QStringLiteral("/speech.wav");
    QString error;
    if (!Speech::synthesize(kSpoken, wav, &error))
        giveUp(error);

    TextWindow window;
    window.editor()->setWindowTitle(QStringLiteral("A text window"));
    if (!window.focus())
        giveUp(QStringLiteral("The text window did not get the keyboard focus."));
    say(QStringLiteral("A text window is open and has the keyboard focus."));

    StatusFollower follow(scene);
    say(QStringLiteral("Starting Tarnik as it starts at login (tarnik --autostart)…"));
    if (!scene.start({QStringLiteral("--autostart")}))
        giveUp(QStringLiteral("Tarnik could not be started: %1").arg(scene.errorOutput()));
    // Joins all status lines so one substring test covers each of them.
    if (!follow.waitFor([&] { return scene.statusLines().join(QLatin1Char('\n')).contains(QLatin1String("Ready")); },
                        60000))
        giveUp(QStringLiteral("Tarnik did not become ready within a minute; its output:\n%1").arg(scene.errorOutput()));
    // The result is ignored here; a missing icon is caught later, when the tray menu is needed to
    // quit.
    follow.waitFor([&] { return !tray.icons().isEmpty(); }, 10000);
    say(QStringLiteral("Tarnik is ready; its icon is in the tray."));

    // Focused again just before the key press, so the typed text goes into the editor.
    window.focus();
    say(QStringLiteral("Pressing Control-Alt-X…"));
    if (!XDoTool::key(kShortcut))
        giveUp(QStringLiteral("xdotool could not press the shortcut."));
    std::optional<TopWindow> overlay;
    // The lambda stores the overlay it found, so after the wait overlay holds the last one seen.
    if (!follow.waitFor([&] { return (overlay = display.overlayOf(scene.pid())) && overlay->mapped; }, 10000))
        giveUp(QStringLiteral("The overlay did not appear."));
    say(QStringLiteral("The overlay appeared at the bottom of the screen: the engine is listening."));

    say(QStringLiteral("Speaking into the virtual microphone: “%1”").arg(kSpoken));
    std::unique_ptr<QProcess> speech = Speech::play(wav, &error);
    if (!speech)
        giveUp(error);
    // The picture kept is the one with the tallest bars.
    QImage listening;
    // Starts at -1 so the first mapped frame is kept even when it has no lit pixels.
    int loudest = -1;
    // Grabs a frame on each round until playback ends or 20 s pass; the result is ignored because
    // the picture is optional.
    follow.waitFor([&] {
        if (const auto shown = display.overlayOf(scene.pid()); shown && shown->mapped) {
            const QImage panel = display.grab(shown->geometry);
            if (const int lit = litPixels(panel); lit > loudest) {
                loudest = lit;
                listening = panel;
            }
        }
        return speech->state() == QProcess::NotRunning;
    }, 20000);
    say(QStringLiteral("   Picture of the overlay while listening, with the level bars: %1")
            .arg(saved(listening, pictures, QStringLiteral("overlay-listening.png"))));

    say(QStringLiteral("Pressing Control-Alt-X again: the engine transcribes, Scrivel asks for the cleanup…"));
    // The return is not checked; the wait below fails if the press had no effect.
    XDoTool::key(kShortcut);
    // Waits for both typed text and an idle engine, so the dictation has fully ended.
    if (!follow.waitFor([&] { return !window.text().isEmpty() && scene.engineState() == QLatin1String("idle"); },
                        30000))
        giveUp(QStringLiteral("Nothing was typed within 30 seconds; the engine log:\n%1").arg(scene.engineLog()));
    // A short extra wait for the exact cleaned text; whatever the window holds is printed either
    // way.
    follow.waitFor([&] { return window.text() == kCleaned; }, 3000);
    say(QStringLiteral("Typed into the text window: “%1”").arg(window.text()));
    say(QStringLiteral("   Picture of the text window: %1")
            .arg(saved(window.editor()->grab().toImage(), pictures, QStringLiteral("text-window.png"))));
    // Waits until the overlay is gone or unmapped; the line below is printed even on timeout.
    follow.waitFor([&] {
        const auto shown = display.overlayOf(scene.pid());
        return !shown || !shown->mapped;
    }, 5000);
    say(QStringLiteral("The overlay went away."));

    // A second dictation where the cleanup model makes things up: the guards refuse it.
    window.clear();
    window.focus();
    // Queued as the next numbered file, so the double takes it after the first transcript.
    scene.queueTranscript(kSecondTranscript);
    scene.setServerControl({{"content", kInvented}});
    say(QStringLiteral("A second dictation, and this time the cleanup model adds words nobody said: “%1”")
            .arg(kInvented));
    XDoTool::key(kShortcut);
    follow.waitFor([&] { return scene.engineState() == QLatin1String("recording"); }, 10000);
    say(QStringLiteral("   The speech engine hears: “%1”").arg(kSecondTranscript));
    XDoTool::key(kShortcut);
    if (!follow.waitFor([&] { return !window.text().isEmpty() && scene.engineState() == QLatin1String("idle"); },
                        30000))
        giveUp(QStringLiteral("Nothing was typed within 30 seconds; the engine log:\n%1").arg(scene.engineLog()));
    follow.waitFor([&] { return window.text() == kSecondTranscript; }, 3000);
    say(QStringLiteral("Typed into the text window: “%1” (Scrivel refused the answer and typed what was said)")
            .arg(window.text()));
    // Echoes only the engine log lines that begin with the "Scrivel:" prefix.
    for (const QString &line : scene.engineLog().split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Scrivel:")))
            say(QStringLiteral("   engine.log: %1").arg(line));
    }

    say(QStringLiteral("Running tarnik a second time, as a user does to reach the settings…"));
    QProcess second;
    second.setProcessEnvironment(scene.environment());
    // Launched with the scene's environment; the windows watched below belong to scene.pid(), so
    // the setup window is expected from the instance already running.
    second.start(scene.appDirectory() + QStringLiteral("/bin/tarnik"), {});
    std::optional<TopWindow> setup;
    follow.waitFor([&] { return (setup = setupWindowOf(display, scene.pid())).has_value(); }, 15000);
    second.waitForFinished(10000);
    if (setup) {
        QTest::qWait(500);  // painted
        say(QStringLiteral("   Picture of the setup window: %1")
                .arg(saved(display.grab(setupWindowOf(display, scene.pid()).value_or(*setup).geometry), pictures,
                           QStringLiteral("setup-window.png"))));
        display.askToClose(setup->id);
        follow.waitFor([&] { return !setupWindowOf(display, scene.pid()); }, 5000);
        say(QStringLiteral("   Closed the setup window again; Tarnik stays in the tray."));
    } else {
        say(QStringLiteral("   The setup window did not appear."));
    }

    say(QStringLiteral("Choosing “Quit Tarnik” in its tray menu…"));
    // Every engine pid logged so far, daemons and servers, for the check after the quit.
    const QList<qint64> engines = scene.daemonPids() + scene.serverPids();
    QImage menu;
    // chooseLastEntry is called only when an icon exists; it returns a picture of the menu in
    // menu.
    if (tray.icons().isEmpty()
        || !TrayMenu::chooseLastEntry(display, tray.iconGeometry(tray.icons().first()), scene.pid(), &menu, &error))
        giveUp(QStringLiteral("The tray menu could not be used: %1").arg(error));
    say(QStringLiteral("   Picture of the tray menu: %1").arg(saved(menu, pictures, QStringLiteral("tray-menu.png"))));
    // running() turns false once the process has exited.
    if (!follow.waitFor([&] { return !scene.running(); }, 30000))
        giveUp(QStringLiteral("Tarnik did not quit."));
    const bool clean = DesktopScene::allGone(engines, 10000);
    say(clean ? QStringLiteral("Tarnik quit and stopped both engines.")
              : QStringLiteral("Tarnik quit, but an engine process is still running."));
    say(QStringLiteral("Done. The pictures are in %1.").arg(pictures));
    return clean ? 0 : 1;
}

} // namespace

// Exits with 2 on a usage error, 1 when the demo gave up or an engine outlived the quit, and 0
// otherwise.
int main(int argc, char *argv[])
{
    // Started before QApplication, so setup time counts in the printed timestamps.
    g_clock.start();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarnik_demo PICTURES_DIR\n");
        return 2;
    }
    try {
        // Made absolute so the folder resolves against the caller's directory, and the printed
        // paths are full paths.
        return runDemo(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    } catch (const DemoFailure &failure) {
        std::fprintf(stderr, "demo: %s\n", failure.why.toUtf8().constData());
        return 1;
    }
}
