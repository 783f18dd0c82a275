// Dictation end to end as a user has it, on the test desktop: the built tarnik in an
// assembled installation with both engine doubles, started past its first run; the
// real shortcut pressed with xdotool; speech played into the virtual microphone; the
// overlay and its level bars watched on the screen; the text typed (through XTEST)
// into a window of this test that holds the focus; a cleanup answer that adds words
// refused by the guards; the engine log; quitting from the tray menu with a real
// click, after which no engine process may remain; and the user's vocabulary.

#include "desktopscene.h"
#include "speech.h"
#include "textwindow.h"
#include "trayhost.h"
#include "traymenu.h"
#include "waitfor.h"
#include "x11windows.h"
#include "xdotool.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <csignal>

namespace {

constexpr int kLaunchMs = 60000;
constexpr int kStateMs = 15000;
constexpr int kDictationMs = 30000;
const QString kShortcut = QStringLiteral("ctrl+alt+x");

// The overlay panel with its meter is 92 high; the bars fill a band 24 high whose
// bottom is 14 above the panel's bottom edge, inset 16 on both sides.
constexpr int kPanelWithMeter = 92;
QRect meterBand(const QSize &panel)
{
    return QRect(16, panel.height() - 14 - 24, panel.width() - 32, 24);
}

int grey(QRgb pixel)
{
    return qGray(pixel);
}

/// Pixels of the band bright enough to belong to a bar (the panel itself is near black).
int litPixels(const QImage &band)
{
    int lit = 0;
    for (int y = 0; y < band.height(); ++y)
        for (int x = 0; x < band.width(); ++x)
            lit += grey(band.pixel(x, y)) > 60;
    return lit;
}

/// The tallest bar: the longest vertical run of lit pixels in any column.
int tallestBar(const QImage &band)
{
    int tallest = 0;
    for (int x = 0; x < band.width(); ++x) {
        int run = 0;
        for (int y = 0; y < band.height(); ++y) {
            run = grey(band.pixel(x, y)) > 60 ? run + 1 : 0;
            tallest = std::max(tallest, run);
        }
    }
    return tallest;
}

void save(const QImage &image, const QString &name)
{
    QDir().mkpath(QStringLiteral(TEST_OUTPUT_DIR));
    if (!image.isNull())
        image.save(QStringLiteral(TEST_OUTPUT_DIR "/") + name);
}

void save(const QString &text, const QString &name)
{
    QDir().mkpath(QStringLiteral(TEST_OUTPUT_DIR));
    QFile file(QStringLiteral(TEST_OUTPUT_DIR "/") + name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

/// What tarnik said and logged so far, for a failure message.
QByteArray diagnosis(const DesktopScene &scene)
{
    return ("statuses:\n" + scene.statusLines().join(QLatin1Char('\n')) + "\nengine.log:\n" + scene.engineLog()
            + "\ntarnik's errors:\n" + scene.errorOutput())
        .toUtf8();
}

int requestsMentioning(const DesktopScene &scene, const QString &text)
{
    int count = 0;
    for (const QJsonObject &event : scene.serverEvents()) {
        count += event.value("event").toString() == QLatin1String("request")
                 && event.value("body").toString().contains(text);
    }
    return count;
}

/// Counts the Escape presses a widget receives.
class EscapeCounter final : public QObject {
public:
    int escapes = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            ++escapes;
        return false;
    }
};

} // namespace

class TestDictationEndToEnd final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString reason = DesktopScene::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
    }

    void dictateTwiceAndQuitFromTheTray()
    {
        const X11Windows display;
        QVERIFY2(display.connected(), "cannot reach the X display");
        TrayHost tray;
        QVERIFY2(tray.start(), qPrintable(tray.error()));
        TextWindow window;
        QVERIFY2(window.focus(), "the text window did not get the input focus");

        DesktopScene scene;
        QVERIFY2(scene.valid(), qPrintable(scene.error()));
        QElapsedTimer clock;
        clock.start();

        // First dictation: a cleanup that only mends capitals and punctuation.
        scene.queueTranscript(QStringLiteral("hello world this is a test"));
        scene.setServerControl({{"content", "Hello world, this is a test."}});
        const QString wav = scene.work() + QStringLiteral("/speech.wav");
        QString speechError;
        QVERIFY2(Speech::synthesize(QStringLiteral("Hello world, this is a test of dictation."), wav, &speechError),
                 qPrintable(speechError));

        // As at login: dictation starts by itself and no window takes the focus.
        QVERIFY(scene.start({QStringLiteral("--autostart")}));
        // The completion server's port is the product's fixed one: a launch stuck here may
        // mean another program (another test run outside this CTest) holds 127.0.0.1:11439.
        QVERIFY2(scene.waitForStatus(QStringLiteral("Ready"), kLaunchMs), diagnosis(scene).constData());
        QCOMPARE(scene.engineState(), QStringLiteral("idle"));
        const qint64 launchMs = clock.elapsed();
        QVERIFY2(waitFor([&] { return !tray.icons().isEmpty(); }, 20000), "the tray icon never docked");
        const auto overlayBefore = display.overlayOf(scene.pid());
        QVERIFY(!overlayBefore || !overlayBefore->mapped);

        QVERIFY(window.focus());
        QVERIFY(XDoTool::key(kShortcut));
        QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), kStateMs), qPrintable(scene.engineState()));
        QVERIFY2(waitFor([&] {
                     const auto overlay = display.overlayOf(scene.pid());
                     return overlay && overlay->mapped;
                 }, 10000),
                 "the overlay did not appear");
        // The bars come with the first level, while the microphone is still silent.
        QVERIFY2(waitFor([&] {
                     const auto overlay = display.overlayOf(scene.pid());
                     return overlay && overlay->geometry.height() == kPanelWithMeter;
                 }, 10000),
                 "the level bars did not appear");
        QTest::qWait(300);
        TopWindow overlay = *display.overlayOf(scene.pid());
        const QImage silentPanel = display.grab(overlay.geometry);
        QVERIFY(!silentPanel.isNull());
        save(silentPanel, QStringLiteral("overlay-silent.png"));
        const QImage silentBand = silentPanel.copy(meterBand(overlay.geometry.size()));
        const int silentLit = litPixels(silentBand);
        const int silentTallest = tallestBar(silentBand);

        // Speech into the microphone: the bars must move with it.
        std::unique_ptr<QProcess> speech = Speech::play(wav, &speechError);
        QVERIFY2(speech, qPrintable(speechError));
        QList<QImage> bands;
        QImage loudestPanel;
        int loudestLit = -1;
        const QDeadlineTimer speaking(20000);
        while (speech->state() != QProcess::NotRunning && !speaking.hasExpired()) {
            QTest::qWait(100);
            overlay = display.overlayOf(scene.pid()).value_or(overlay);
            const QImage panel = display.grab(overlay.geometry);
            if (panel.height() != kPanelWithMeter)
                continue;
            const QImage band = panel.copy(meterBand(panel.size()));
            bands << band;
            if (litPixels(band) > loudestLit) {
                loudestLit = litPixels(band);
                loudestPanel = panel;
            }
        }
        if (speech->state() != QProcess::NotRunning)
            speech->waitForFinished(5000);
        QVERIFY2(speech->state() == QProcess::NotRunning && speech->exitStatus() == QProcess::NormalExit
                     && speech->exitCode() == 0,
                 "paplay failed");
        save(loudestPanel, QStringLiteral("overlay-speech.png"));
        int distinct = 0;
        for (qsizetype i = 0; i < bands.size(); ++i)
            distinct += i == 0 || bands[i] != bands[i - 1];
        int tallest = 0;
        for (const QImage &band : std::as_const(bands))
            tallest = std::max(tallest, tallestBar(band));
        const QByteArray bars = QStringLiteral("silent: %1 lit, tallest %2; speech: %3 grabs, %4 changes, %5 lit at "
                                               "most, tallest %6")
                                    .arg(silentLit).arg(silentTallest).arg(bands.size()).arg(distinct)
                                    .arg(loudestLit).arg(tallest).toUtf8();
        qInfo("level bars: %s", bars.constData());
        QVERIFY2(distinct >= 3, bars.constData());
        QVERIFY2(loudestLit > silentLit * 2, bars.constData());
        QVERIFY2(tallest >= silentTallest + 6, bars.constData());

        QVERIFY(XDoTool::key(kShortcut));
        QVERIFY2(waitFor([&] { return window.text() == QLatin1String("Hello world, this is a test."); }, kDictationMs),
                 qPrintable(window.text() + QStringLiteral(" | typed: ") + scene.typedTexts().join(QLatin1Char('|'))));
        QVERIFY(scene.waitForEngineState(QStringLiteral("idle"), kStateMs));
        QVERIFY2(waitFor([&] {
                     const auto shown = display.overlayOf(scene.pid());
                     return shown && !shown->mapped;
                 }, 10000),
                 "the overlay stayed on screen after the dictation");
        QCOMPARE(requestsMentioning(scene, QStringLiteral("hello world this is a test")), 1);
        save(window.editor()->grab().toImage(), QStringLiteral("text-window-cleaned.png"));

        // Second dictation: an answer that adds words; the guards type the tidied transcript.
        window.clear();
        QVERIFY(window.focus());
        scene.queueTranscript(QStringLiteral("please send the report tomorrow<|endoftext|>"));
        scene.setServerControl(
            {{"content", "Sure! Please send the final quarterly report tomorrow morning before lunch."}});
        QVERIFY(XDoTool::key(kShortcut));
        QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), kStateMs), qPrintable(scene.engineState()));
        QVERIFY(XDoTool::key(kShortcut));
        QVERIFY2(waitFor([&] { return window.text() == QLatin1String("please send the report tomorrow"); },
                         kDictationMs),
                 qPrintable(window.text() + QStringLiteral(" | typed: ") + scene.typedTexts().join(QLatin1Char('|'))));
        QVERIFY(scene.waitForEngineState(QStringLiteral("idle"), kStateMs));
        QCOMPARE(requestsMentioning(scene, QStringLiteral("please send the report tomorrow")), 1);
        save(window.editor()->grab().toImage(), QStringLiteral("text-window-refused.png"));
        QCOMPARE(scene.typedTexts(),
                 (QStringList{QStringLiteral("Hello world, this is a test."),
                              QStringLiteral("please send the report tomorrow")}));
        const qint64 dictationsMs = clock.elapsed() - launchMs;

        // The engine log: the memory report first, then what the engines said.
        const QString log = scene.engineLog();
        save(log, QStringLiteral("engine.log"));
        QVERIFY2(log.startsWith(QLatin1String("Chip: ")), qPrintable(log));
        QVERIFY2(log.contains(QLatin1String("Admission: ok")), qPrintable(log));
        QVERIFY2(log.contains(QLatin1String("server is listening on http://127.0.0.1:11439")), qPrintable(log));
        QVERIFY2(log.contains(QLatin1String("Scrivel: output had")), qPrintable(log));

        // Quitting from the tray menu, opened and chosen with real clicks.
        const QList<qint64> engines = scene.daemonPids() + scene.serverPids();
        QCOMPARE(scene.daemonPids().size(), 1);
        QCOMPARE(scene.serverPids().size(), 1);
        const QRect icon = tray.iconGeometry(tray.icons().first());
        QVERIFY(!icon.isEmpty());
        save(display.grab(QRect(icon.topLeft() - QPoint(4, 4), icon.size() + QSize(8, 8))),
             QStringLiteral("tray-icon.png"));
        QImage menuPicture;
        QString menuError;
        // The last entry is "Quit Tarnik".
        QVERIFY2(TrayMenu::chooseLastEntry(display, icon, scene.pid(), &menuPicture, &menuError),
                 qPrintable(menuError));
        save(menuPicture, QStringLiteral("tray-menu.png"));
        const qint64 quitStarted = clock.elapsed();
        QVERIFY2(scene.waitForExit(30000), "tarnik did not quit from its tray menu");
        const qint64 quitMs = clock.elapsed() - quitStarted;
        save(scene.errorOutput(), QStringLiteral("tarnik-errors.txt"));
        QCOMPARE(scene.exitStatus(), QProcess::NormalExit);
        QCOMPARE(scene.exitCode(), 0);
        QVERIFY2(scene.errorOutput().contains(QLatin1String("quitting: stopping dictation")),
                 qPrintable(scene.errorOutput()));
        QVERIFY2(DesktopScene::allGone(engines, 10000), "an engine process outlived tarnik");
        QVERIFY(waitFor([&] { return tray.icons().isEmpty(); }, 10000));

        qInfo("figures: launch to ready %lld ms, two dictations %lld ms, quit %lld ms, whole scene %lld ms",
              launchMs, dictationsMs, quitMs, qint64(clock.elapsed()));
    }

    // Holding to talk, cancelling with Escape and from the command line, and the last
    // dictation from `tarnik --last`, with the real keys on the test desktop. Escape
    // reaches the focused window whenever no dictation runs.
    void holdCancelAndLast()
    {
        const X11Windows display;
        QVERIFY2(display.connected(), "cannot reach the X display");
        TextWindow window;
        QVERIFY2(window.focus(), "the text window did not get the input focus");
        EscapeCounter escapes;
        window.editor()->installEventFilter(&escapes);

        DesktopScene scene;
        QVERIFY2(scene.valid(), qPrintable(scene.error()));
        {
            QSettings settings(scene.configFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("shortcutMode"), QStringLiteral("hold"));
        }
        scene.queueTranscript(QStringLiteral("held down words"));
        scene.setServerControl({{"content", "Held down words."}});
        QVERIFY(scene.start({QStringLiteral("--autostart")}));
        QVERIFY2(scene.waitForStatus(QStringLiteral("Ready"), kLaunchMs), diagnosis(scene).constData());
        QByteArray output;
        QCOMPARE(scene.runCommand({QStringLiteral("--last")}, &output), 1);

        // Idle: Escape belongs to the window.
        QVERIFY(window.focus());
        QVERIFY(XDoTool::key(QStringLiteral("Escape")));
        QVERIFY2(waitFor([&] { return escapes.escapes == 1; }, 10000), "the window did not get Escape");

        // Held for a second and a half, with the key repeating: one recording, ended by the release.
        QProcess::execute(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("on")});
        QVERIFY(XDoTool::keyDown(kShortcut));
        QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), kStateMs), qPrintable(scene.engineState()));
        QTest::qWait(1500);
        QCOMPARE(scene.engineState(), QStringLiteral("recording"));
        QVERIFY(XDoTool::keyUp(kShortcut));
        QVERIFY2(waitFor([&] { return window.text() == QLatin1String("Held down words."); }, kDictationMs),
                 qPrintable(window.text() + QStringLiteral(" | typed: ") + scene.typedTexts().join(QLatin1Char('|'))));
        QVERIFY(scene.waitForEngineState(QStringLiteral("idle"), kStateMs));
        QCOMPARE(scene.runCommand({QStringLiteral("--last")}, &output), 0);
        QCOMPARE(output, QByteArray("Held down words.\n"));

        // Escape while recording: taken by Tarnik, nothing typed; the release after it does nothing.
        window.clear();
        QVERIFY(window.focus());
        scene.queueTranscript(QStringLiteral("never to be typed"));
        QVERIFY(XDoTool::keyDown(kShortcut));
        QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), kStateMs), qPrintable(scene.engineState()));
        QTest::qWait(300);
        QVERIFY(XDoTool::key(QStringLiteral("Escape")));
        QVERIFY2(scene.waitForEngineState(QStringLiteral("idle"), kStateMs), qPrintable(scene.engineState()));
        QVERIFY(XDoTool::keyUp(kShortcut));
        QTest::qWait(1500);
        QCOMPARE(scene.engineState(), QStringLiteral("idle"));
        QCOMPARE(escapes.escapes, 1);

        // From the command line: --toggle starts, --cancel drops it.
        QCOMPARE(scene.runCommand({QStringLiteral("--toggle")}), 0);
        QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), kStateMs), qPrintable(scene.engineState()));
        QCOMPARE(scene.runCommand({QStringLiteral("--cancel")}), 0);
        QVERIFY2(scene.waitForEngineState(QStringLiteral("idle"), kStateMs), qPrintable(scene.engineState()));
        QTest::qWait(1500);
        QCOMPARE(window.text(), QString());
        QCOMPARE(scene.typedTexts(), QStringList{QStringLiteral("Held down words.")});

        // Idle again: Escape is the window's once more.
        QVERIFY(window.focus());
        QVERIFY(XDoTool::key(QStringLiteral("Escape")));
        QVERIFY2(waitFor([&] { return escapes.escapes == 2; }, 10000), "Escape was not given back");

        QVERIFY(scene.signal(SIGTERM));
        QVERIFY(scene.waitForExit(30000));
    }

    // The user's vocabulary: a heard form corrected by the speech engine before
    // Scrivel sees it, a listed name spelled as listed, and a hand edit of the list
    // picked up between two dictations (the engine restarted while idle).
    void vocabulary()
    {
        const X11Windows display;
        QVERIFY2(display.connected(), "cannot reach the X display");
        TextWindow window;
        QVERIFY2(window.focus(), "the text window did not get the input focus");

        DesktopScene scene;
        QVERIFY2(scene.valid(), qPrintable(scene.error()));
        const QString list = scene.root() + QStringLiteral("/config/Tarnik/vocabulary.txt");
        {
            QFile file(list);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("# people and tools\nJen Alvarez\ncooper netties -> Kubernetes\n");
        }
        scene.queueTranscript(QStringLiteral("ask jen alvarez about cooper netties"));
        scene.setServerControl({{"content", "Ask Jen Alvarez about Kubernetes."}});
        QVERIFY(scene.start({QStringLiteral("--autostart")}));
        QVERIFY2(scene.waitForStatus(QStringLiteral("Ready"), kLaunchMs), diagnosis(scene).constData());

        QVERIFY(window.focus());
        QVERIFY(XDoTool::key(kShortcut));
        QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), kStateMs), qPrintable(scene.engineState()));
        QVERIFY(XDoTool::key(kShortcut));
        QVERIFY2(waitFor([&] { return window.text() == QLatin1String("Ask Jen Alvarez about Kubernetes."); },
                         kDictationMs),
                 qPrintable(window.text() + QStringLiteral(" | typed: ") + scene.typedTexts().join(QLatin1Char('|'))
                            + QStringLiteral("\n") + QString::fromUtf8(diagnosis(scene))));
        QVERIFY(scene.waitForEngineState(QStringLiteral("idle"), kStateMs));
        // Scrivel was asked about the corrected text.
        QCOMPARE(requestsMentioning(scene, QStringLiteral("ask jen alvarez about Kubernetes")), 1);
        QStringList prompts;
        for (const QJsonObject &event : scene.voxtypeEvents()) {
            if (event.value("event").toString() == QLatin1String("vocabulary"))
                prompts << event.value("initialPrompt").toString();
        }
        QCOMPARE(prompts, QStringList{QStringLiteral("Jen Alvarez, Kubernetes")});

        // A correction added by hand, as an editor saves: picked up, the engine restarted.
        {
            QFile file(list + QStringLiteral(".new"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("# people and tools\nJen Alvarez\ncooper netties -> Kubernetes\ncube cuddle -> kubectl\n");
        }
        QVERIFY(QFile::rename(list + QStringLiteral(".new"), list) || (QFile::remove(list)
                                                                     && QFile::rename(list + QStringLiteral(".new"), list)));
        QVERIFY2(waitFor([&] { return scene.daemonPids().size() == 2; }, 20000), diagnosis(scene).constData());
        QVERIFY2(scene.waitForEngineState(QStringLiteral("idle"), kStateMs), qPrintable(scene.engineState()));
        QVERIFY2(waitFor([&] { return scene.statusLines().constLast().startsWith(QLatin1String("Ready")); }, 20000),
                 diagnosis(scene).constData());

        window.clear();
        QVERIFY(window.focus());
        scene.queueTranscript(QStringLiteral("run cube cuddle on the cluster"));
        scene.setServerControl({{"content", "Run kubectl on the cluster."}});
        QVERIFY(XDoTool::key(kShortcut));
        QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), kStateMs), qPrintable(scene.engineState()));
        QVERIFY(XDoTool::key(kShortcut));
        QVERIFY2(waitFor([&] { return window.text() == QLatin1String("Run kubectl on the cluster."); }, kDictationMs),
                 qPrintable(window.text() + QStringLiteral(" | typed: ") + scene.typedTexts().join(QLatin1Char('|'))));
        QVERIFY(scene.waitForEngineState(QStringLiteral("idle"), kStateMs));
        QCOMPARE(requestsMentioning(scene, QStringLiteral("run kubectl on the cluster")), 1);
        save(scene.engineLog(), QStringLiteral("engine-vocabulary.log"));

        const QList<qint64> engines = scene.daemonPids() + scene.serverPids();
        QVERIFY(scene.signal(SIGTERM));
        QVERIFY(scene.waitForExit(30000));
        QVERIFY2(DesktopScene::allGone(engines, 10000), "an engine process outlived tarnik");
    }
};

QTEST_MAIN(TestDictationEndToEnd)
#include "tst_dictation_e2e.moc"
