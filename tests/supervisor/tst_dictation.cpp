// Dictation through the real supervisor after a real launch, against both engine
// doubles and the built Scrivel: the toggle, the overlay lines as the state file
// changes (also when it is replaced), the level meter, a lost microphone, presses
// that must start nothing, and the health check while cleanup is paused.

#include "supervisorfixture.h"
#include "supervisor/runtimefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <csignal>

namespace {

constexpr int kLaunchMs = 30000;
constexpr int kDictationMs = 30000;

const QString kListening = QStringLiteral("show ●  Listening ·|to finish");
const QString kLost = QString::fromUtf8("show \xE2\x9A\xA0\xEF\xB8\x8E  Microphone disconnected \xC2\xB7|to finish");
const QString kTranscribing = QStringLiteral("show •••  Transcribing…|");
const QString kCleanupOff = QStringLiteral("show •••  Transcribing · cleanup off|");
const QString kCleaning = QStringLiteral("show ✦  Cleaning up…|");
const QString kOrderOut = QStringLiteral("orderOut");
const QString kCancelled = QStringLiteral("show Cancelled|");
const QString kHoldListening = QStringLiteral("show ●  Listening · release|to finish");
const QString kUnloaded = QStringLiteral(
    "Your computer is low on memory, so Tarnik unloaded its cleanup model. Dictation still works but types "
    "your words as heard until memory frees up.");

SupervisorTiming quickHealthCheck()
{
    SupervisorTiming timing;
    timing.healthInterval = std::chrono::milliseconds(200);
    return timing;
}

// Puts the built Scrivel where the supervisor links it from: <app>/bin/scrivel.
void installScrivel(SupervisorFixture &f)
{
    const QString target = f.appDirectory() + QStringLiteral("/bin/scrivel");
    QDir().mkpath(QFileInfo(target).absolutePath());
    QVERIFY2(QFile::copy(QStringLiteral(SCRIVEL_PATH), target), "build scrivel first");
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void queueTranscript(SupervisorFixture &f, const QString &name, const QString &text)
{
    const QString directory = f.work() + QStringLiteral("/transcripts");
    QDir().mkpath(directory);
    QFile file(directory + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

QString typed(const SupervisorFixture &f)
{
    QFile file(f.work() + QStringLiteral("/typed"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The overlay's lines and hidings in order, each run of repeats (the refresh shows
// the same line again and again) taken once.
QStringList lines(const FakeOverlay &overlay)
{
    QStringList out;
    for (const QString &call : overlay.calls) {
        if (call == QLatin1String("layout"))
            continue;
        if (out.isEmpty() || out.last() != call)
            out << call;
    }
    return out;
}

QString lastShown(const FakeOverlay &overlay)
{
    for (auto it = overlay.calls.crbegin(); it != overlay.calls.crend(); ++it) {
        if (it->startsWith(QLatin1String("show ")))
            return *it;
    }
    return QString();
}

// Runs of the toggle command, and the states the daemon was in when each reached it.
int toggleRuns(const SupervisorFixture &f)
{
    int runs = 0;
    for (const QJsonObject &event : f.voxtypeEvents())
        runs += event.value("event").toString() == QLatin1String("toggle") && event.contains("args");
    return runs;
}

QStringList toggledStates(const SupervisorFixture &f)
{
    QStringList states;
    for (const QJsonObject &event : f.voxtypeEvents()) {
        if (event.value("event").toString() == QLatin1String("toggle") && event.contains("state"))
            states << event.value("state").toString();
    }
    return states;
}

// Runs of one record command ("start", "stop", "cancel", "toggle").
int recordRuns(const SupervisorFixture &f, const QString &command)
{
    int runs = 0;
    for (const QJsonObject &event : f.voxtypeEvents())
        runs += event.value("event").toString() == command && event.contains("args");
    return runs;
}

QJsonArray recentEntries(const SupervisorFixture &f)
{
    QFile file(f.recentPath());
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
}

void writeState(SupervisorFixture &f, const QByteArray &word)
{
    QFile file(f.values.runtime + QStringLiteral("/voxtype/state"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(word + '\n');
}

void launch(SupervisorFixture &f)
{
    f.model().start();
    QTRY_VERIFY_WITH_TIMEOUT(f.model().ready(), kLaunchMs);
}

} // namespace

class TestDictation final : public QObject {
    Q_OBJECT

private slots:
    // One whole dictation: recording, transcribing, Scrivel's cleanup through the
    // completion-server double, the cleaned text typed, the panel gone at idle.
    void wholeDictation()
    {
        SupervisorFixture f;
        installScrivel(f);
        // Long enough that the plain transcribing line is seen before Scrivel starts.
        f.setEnvironment("VOXTYPE_DOUBLE_TRANSCRIBE_SECONDS", QStringLiteral("2"));
        queueTranscript(f, QStringLiteral("01"), QStringLiteral("hello world how are you"));
        launch(f);
        AppModel &model = f.model();
        QVERIFY(model.watching());
        QCOMPARE(model.lastState(), QStringLiteral("idle"));
        QVERIFY(!model.refreshing());
        QVERIFY(!f.overlay.shown);

        // A slow answer, so "Cleaning up" stays long enough to be seen by the refresh.
        f.setServerControl({{"content", "Hello world, how are you?"}, {"delayMs", 3000}});
        f.overlay.calls.clear();
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        QVERIFY(f.overlay.shown);
        QCOMPARE(lastShown(f.overlay), kListening);
        QVERIFY(f.overlay.lastKeys.has_value());
        QCOMPARE(*f.overlay.lastKeys, model.shortcut());
        QVERIFY(f.meter.running);
        QVERIFY(model.refreshing());

        // The bars appear with the first level, from a cleared history, and only then.
        QVERIFY(!f.overlay.meter);
        f.meter.onLevel(0.25f);
        f.meter.onLevel(0.5f);
        QVERIFY(f.overlay.meter);
        QCOMPARE(f.overlay.clears, 1);
        QCOMPARE(f.overlay.levels, (QList<float>{0.25f, 0.5f}));

        model.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(typed(f).contains(QChar(0x1e)), kDictationMs);
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("idle"), 10000);

        QCOMPARE(typed(f), QStringLiteral("Hello world, how are you?") + QChar(0x1e));
        QVERIFY(!f.overlay.shown);
        QVERIFY(!model.refreshing());
        QVERIFY(!f.meter.running);
        QVERIFY(!f.overlay.meter);
        QStringList seen = lines(f.overlay);
        // Scrivel may remove its entry a moment before the engine says idle.
        if (seen.size() == 5 && seen[3] == kTranscribing)
            seen.removeAt(3);
        QCOMPARE(seen, (QStringList{kListening, kTranscribing, kCleaning, kOrderOut}));
        QVERIFY(model.ready());
        QVERIFY(!model.failed());
    }

    // The engine's "outputting" is part of transcribing for the user; a word this
    // version does not know changes nothing and never stops the following, the
    // toggle or the overlay.
    void statesBeyondTheThree_data()
    {
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<QString>("line");  // the line shown after the word, from "recording"
        QTest::addColumn<bool>("active");

        QTest::newRow("outputting") << QByteArray("outputting") << kTranscribing << true;
        QTest::newRow("unknown word") << QByteArray("warming-up") << kListening << true;
        QTest::newRow("empty") << QByteArray("") << kListening << true;
    }
    void statesBeyondTheThree()
    {
        QFETCH(QByteArray, word);
        QFETCH(QString, line);
        QFETCH(bool, active);

        SupervisorFixture f;
        launch(f);
        AppModel &model = f.model();
        writeState(f, "recording");
        QTRY_COMPARE_WITH_TIMEOUT(lastShown(f.overlay), kListening, 5000);
        writeState(f, word);
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QString::fromUtf8(word), 5000);
        QTest::qWait(400);  // a few refreshes
        QCOMPARE(lastShown(f.overlay), line);
        QVERIFY(f.overlay.shown);
        QCOMPARE(model.dictationActive(), active);
        model.toggle();  // ignored: the engine is neither idle nor recording
        QTest::qWait(300);
        QCOMPARE(toggleRuns(f), 0);

        // The double never left idle itself; once the file says so again all works on.
        writeState(f, "idle");
        QTRY_VERIFY_WITH_TIMEOUT(!f.overlay.shown, 5000);
        QVERIFY(!model.dictationActive());
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        QCOMPARE(lastShown(f.overlay), kListening);
    }

    // The double's own "outputting" while it types, through a whole dictation.
    void outputtingWhileTyping()
    {
        SupervisorFixture f;
        installScrivel(f);
        f.setEnvironment("VOXTYPE_DOUBLE_OUTPUT_SECONDS", QStringLiteral("1"));
        queueTranscript(f, QStringLiteral("01"), QStringLiteral("hello world how are you"));
        launch(f);
        AppModel &model = f.model();
        f.setServerControl({{"content", "Hello world, how are you?"}});
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("outputting"), kDictationMs);
        QCOMPARE(lastShown(f.overlay), kTranscribing);
        model.toggle();  // ignored while typing
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("idle"), 10000);
        QCOMPARE(typed(f), QStringLiteral("Hello world, how are you?") + QChar(0x1e));
        QCOMPARE(toggleRuns(f), 2);
        QVERIFY(!f.overlay.shown);
    }

    // A cancel at every stage of a dictation: nothing is typed (also when Scrivel has
    // its answer already, or the engine is about to type it), nothing is kept,
    // "Cancelled" shows for about a second and goes, and the next dictation works.
    void cancel_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("while recording") << "recording";
        QTest::newRow("while transcribing") << "transcribing";
        // The engine rewrites its state file in place; a cancel read between the
        // truncation and the write still counts.
        QTest::newRow("while the state file is rewritten") << "rewritten";
        QTest::newRow("while Scrivel is cleaning up") << "cleaning";
        QTest::newRow("while Scrivel has answered") << "answered";
        QTest::newRow("while typing") << "outputting";
    }
    void cancel()
    {
        QFETCH(QString, stage);
        SupervisorFixture f;
        installScrivel(f);
        const bool transcribing = stage == "transcribing" || stage == "rewritten";
        f.setEnvironment("VOXTYPE_DOUBLE_TRANSCRIBE_SECONDS", transcribing ? "3" : "0.1");
        f.setEnvironment("VOXTYPE_DOUBLE_OUTPUT_SECONDS", stage == "outputting" ? "3" : "0");
        queueTranscript(f, QStringLiteral("01"), QStringLiteral("hello world how are you"));
        queueTranscript(f, QStringLiteral("02"), QStringLiteral("the second one"));
        // "answered": Scrivel has its answer and is still running when the cancel comes.
        const QString scrivel = f.appDirectory() + QStringLiteral("/bin/scrivel");
        if (stage == "answered") {
            QVERIFY(QFile::rename(scrivel, scrivel + ".real"));
            QFile wrapper(scrivel);
            QVERIFY(wrapper.open(QIODevice::WriteOnly));
            wrapper.write("#!/bin/sh\nout=$('" + QFile::encodeName(scrivel) + ".real')\n"
                          "touch \"$XDG_RUNTIME_DIR/answered\"\nsleep 2\nprintf %s \"$out\"\n");
            wrapper.close();
            QFile::setPermissions(scrivel, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        launch(f);
        AppModel &model = f.model();
        f.setServerControl({{"content", "Hello world, how are you?"}, {"delayMs", stage == "cleaning" ? 20000 : 0}});
        model.cancel();  // idle: nothing to cancel
        QTest::qWait(200);
        QCOMPARE(recordRuns(f, "cancel"), 0);

        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        QVERIFY(model.dictationActive());
        if (stage != "recording")
            model.toggle();
        if (transcribing)
            QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("transcribing"), 10000);
        if (stage == "rewritten") {
            QFile state(f.values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::stateFile));
            QVERIFY(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        if (stage == "cleaning")
            QTRY_COMPARE_WITH_TIMEOUT(lastShown(f.overlay), kCleaning, kDictationMs);
        if (stage == "answered")
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(f.values.runtime + "/answered"), kDictationMs);
        if (stage == "outputting")
            QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("outputting"), kDictationMs);

        f.overlay.calls.clear();
        model.cancel();
        QCOMPARE(lastShown(f.overlay), kCancelled);
        QVERIFY(f.overlay.shown);
        QTRY_COMPARE_WITH_TIMEOUT(recordRuns(f, "cancel"), 1, 10000);
        // The note goes after about a second, once the engine is idle.
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("idle"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.overlay.shown, 5000);
        QVERIFY(!model.cancelNoteShown());
        QVERIFY(!model.dictationActive());
        QCOMPARE(lines(f.overlay).last(), kOrderOut);
        // Whatever was still running has ended without typing or keeping anything.
        QTest::qWait(stage == "answered" ? 3000 : 1000);
        QCOMPARE(typed(f), QString());
        // A Scrivel run that had already ended (the engine about to type, or typing) kept
        // its text, so the untyped dictation can still be recovered; one that was still
        // running kept nothing.
        const int kept = recentEntries(f).size();
        QCOMPARE(kept, stage == "answered" || stage == "outputting" ? 1 : 0);
        QVERIFY(!QFile::exists(f.values.runtime + QStringLiteral("/cleanup-state")));
        QVERIFY(model.ready());

        // The next dictation is typed as usual (a cancelled recording left its
        // transcript in the queue, so the first one may come again).
        if (stage == "answered") {
            QFile::remove(scrivel);
            QVERIFY(QFile::rename(scrivel + ".real", scrivel));
        }
        f.setServerControl({{"content", "Hello world, how are you?"}});
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        // The mark of the cancelled dictation is gone before this one's Scrivel runs.
        QVERIFY(!QFile::exists(f.values.runtime + QStringLiteral("/dictation-cancelled")));
        model.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(typed(f).contains(QChar(0x1e)), kDictationMs);
        QCOMPARE(recentEntries(f).size(), kept + 1);
    }

    // Hold to talk: the press starts, the release finishes; a repeated press while
    // held and a release while not recording do nothing; a tap too quick for the
    // engine still ends its recording. The line says to release the keys.
    void holdToTalk()
    {
        SupervisorFixture f;
        installScrivel(f);
        queueTranscript(f, QStringLiteral("01"), QStringLiteral("first words"));
        queueTranscript(f, QStringLiteral("02"), QStringLiteral("second words"));
        launch(f);
        AppModel &model = f.model();
        f.setServerControl({{"content", ""}});
        model.setShortcutMode(QStringLiteral("hold"));
        QVERIFY(model.holdToTalk());
        QCOMPARE(f.settings->value("shortcutMode").toString(), QStringLiteral("hold"));

        model.holdReleased();  // not recording: nothing
        model.holdPressed();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        QCOMPARE(lastShown(f.overlay), kHoldListening);
        model.holdPressed();  // the keys are still down
        model.holdReleased();
        QTRY_VERIFY_WITH_TIMEOUT(typed(f).contains(QChar(0x1e)), kDictationMs);
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("idle"), 10000);
        QCOMPARE(recordRuns(f, "start"), 1);
        QCOMPARE(recordRuns(f, "stop"), 1);
        model.holdReleased();  // idle again: nothing
        QTest::qWait(300);
        QCOMPARE(recordRuns(f, "stop"), 1);

        // A tap: released before the engine has even begun recording.
        model.holdPressed();
        model.holdReleased();
        QTRY_COMPARE_WITH_TIMEOUT(typed(f).count(QChar(0x1e)), 2, kDictationMs);
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("idle"), 10000);
        QCOMPARE(recordRuns(f, "start"), 2);
        QCOMPARE(recordRuns(f, "stop"), 2);
        QCOMPARE(toggleRuns(f), 0);

        // Where the release is not reported the shortcut toggles, whatever is stored.
        model.holdOffered = false;
        QVERIFY(!model.holdToTalk());
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        QCOMPARE(lastShown(f.overlay), kListening);
    }

    // Scrivel keeps each dictation's final text in the user's runtime directory,
    // newest first; keepRecent off removes the file and keeps nothing until it is on again.
    void recentDictations()
    {
        SupervisorFixture f;
        installScrivel(f);
        for (const char *name : {"01", "02", "03"})
            queueTranscript(f, name, QStringLiteral("words number ") + name);
        launch(f);
        AppModel &model = f.model();
        QVERIFY(model.keepRecent());
        f.setServerControl({{"content", ""}});
        const auto dictate = [&](int count) {
            model.toggle();
            QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
            model.toggle();
            QTRY_COMPARE_WITH_TIMEOUT(typed(f).count(QChar(0x1e)), count, kDictationMs);
            QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("idle"), 10000);
        };
        dictate(1);
        QCOMPARE(recentEntries(f).size(), 1);
        QCOMPARE(recentEntries(f).at(0).toObject().value("text").toString(), QStringLiteral("words number 01"));
        QCOMPARE(QFileInfo(f.recentPath()).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
        QVERIFY(!QFile::exists(f.values.support + QStringLiteral("/recent")));
        QFile log(f.values.support + QStringLiteral("/engine.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains("words number"));

        model.setKeepRecent(false);
        QVERIFY(!QFile::exists(f.recentPath()));
        QCOMPARE(f.settings->value("keepRecent").toBool(), false);
        dictate(2);
        QVERIFY(!QFile::exists(f.recentPath()));

        model.setKeepRecent(true);
        dictate(3);
        QCOMPARE(recentEntries(f).size(), 1);
        QCOMPARE(recentEntries(f).at(0).toObject().value("text").toString(), QStringLiteral("words number 03"));
    }

    // "Line breaks in cleaned text" reaches the next dictation while the engine runs:
    // off, the answer's list is typed on one line; on again, with its line breaks.
    void lineBreaksSetting()
    {
        SupervisorFixture f;
        installScrivel(f);
        for (const char *name : {"01", "02"})
            queueTranscript(f, name, QStringLiteral("buy milk and eggs"));
        launch(f);
        AppModel &model = f.model();
        QVERIFY(model.lineBreaks());
        f.setServerControl({{"content", "Buy:\n- milk\n- eggs"}});
        const auto dictate = [&](int count) {
            model.toggle();
            QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
            model.toggle();
            QTRY_COMPARE_WITH_TIMEOUT(typed(f).count(QChar(0x1e)), count, kDictationMs);
            QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("idle"), 10000);
        };
        model.setLineBreaks(false);
        QCOMPARE(f.settings->value("lineBreaks").toBool(), false);
        dictate(1);
        QCOMPARE(typed(f), QStringLiteral("Buy: - milk - eggs") + QChar(0x1e));
        model.setLineBreaks(true);
        dictate(2);
        QCOMPARE(typed(f).section(QChar(0x1e), 1, 1), QStringLiteral("Buy:\n- milk\n- eggs"));
        QVERIFY(model.ready());
    }

    // A press before a launch, during one, and while the engine transcribes starts no process.
    void pressesThatStartNothing()
    {
        SupervisorFixture f;
        f.setEnvironment("VOXTYPE_DOUBLE_LOAD_SECONDS", QStringLiteral("2"));
        f.setEnvironment("VOXTYPE_DOUBLE_TRANSCRIBE_SECONDS", QStringLiteral("3"));
        AppModel &model = f.model();
        model.toggle();
        QVERIFY(f.voxtypeEvents().isEmpty());

        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(!f.daemonPids().isEmpty(), kLaunchMs);
        QVERIFY(model.busy());
        model.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        QCOMPARE(toggleRuns(f), 0);

        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("transcribing"), 10000);
        model.toggle();  // ignored
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("idle"), 20000);
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);

        QTRY_COMPARE_WITH_TIMEOUT(toggleRuns(f), 3, 10000);
        QCOMPARE(toggledStates(f), (QStringList{"idle", "recording", "idle"}));
    }

    // A lost microphone hides the bars and shows its line until the recording ends;
    // the next recording listens again.
    void lostMicrophone()
    {
        SupervisorFixture f;
        launch(f);
        AppModel &model = f.model();
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        f.meter.onLevel(0.3f);
        QVERIFY(f.overlay.meter);

        f.meter.onDisconnect();
        QVERIFY(model.microphoneLost());
        QVERIFY(!f.overlay.meter);
        QTRY_COMPARE_WITH_TIMEOUT(lastShown(f.overlay), kLost, 5000);
        QVERIFY(f.overlay.lastKeys.has_value());
        // The line stays while the recording goes on.
        QTest::qWait(400);
        QCOMPARE(lastShown(f.overlay), kLost);

        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("idle"), 10000);
        QVERIFY(!f.overlay.shown);

        f.overlay.calls.clear();
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        QVERIFY(!model.microphoneLost());
        QCOMPARE(lastShown(f.overlay), kListening);
        QVERIFY(!lines(f.overlay).contains(kLost));
    }

    // An engine that replaces its state file by a rename is still followed, also
    // once nothing but the watch can tell (idle, no refresh).
    void replacedStateFileIsFollowed()
    {
        SupervisorFixture f;
        launch(f);
        AppModel &model = f.model();
        const QString state = f.values.runtime + QStringLiteral("/voxtype/state");
        const auto replace = [&](const QByteArray &text) {
            const QString temporary = state + QStringLiteral(".new");
            QFile file(temporary);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
            file.close();
            QVERIFY(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(state).constData()) == 0);
        };

        replace("transcribing\n");
        QTRY_COMPARE_WITH_TIMEOUT(lastShown(f.overlay), kTranscribing, 5000);
        replace("idle\n");
        QTRY_VERIFY_WITH_TIMEOUT(!f.overlay.shown, 5000);
        QVERIFY(!model.refreshing());

        // The daemon now writes into the file that was renamed into place.
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        QCOMPARE(lastShown(f.overlay), kListening);
    }

    // With cleanup paused the completion server is down on purpose: the health check
    // leaves it alone, the line says cleanup is off and Scrivel types what was heard.
    // A VoxType that dies meanwhile is still noticed (here with no restarts left, so
    // dictation stops).
    void healthCheckWhilePaused()
    {
        SupervisorTiming timing = quickHealthCheck();
        timing.restarts.budget = 0;
        SupervisorFixture f(timing);
        installScrivel(f);
        f.setEnvironment("VOXTYPE_DOUBLE_TRANSCRIBE_SECONDS", QStringLiteral("0.5"));
        queueTranscript(f, QStringLiteral("01"), QStringLiteral("hello world how are you"));
        launch(f);
        AppModel &model = f.model();
        f.setServerControl({{"content", "CLEANED BY THE SERVER"}});
        const QList<qint64> servers = f.serverPids();

        QVERIFY(f.memory);
        f.memory->change(MemoryLevel::Critical);
        QVERIFY(model.cleanupOff());
        QVERIFY(SupervisorFixture::allGone(servers, 8000));
        f.overlay.calls.clear();
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        model.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(typed(f).contains(QChar(0x1e)), kDictationMs);
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("idle"), 10000);
        QVERIFY(lines(f.overlay).contains(kCleanupOff));
        QVERIFY(!typed(f).contains(QLatin1String("CLEANED")));
        QVERIFY(typed(f).contains(QLatin1String("how are you"), Qt::CaseInsensitive));

        // Several health checks have passed by now.
        QVERIFY(model.ready());
        QVERIFY(!model.failed());
        QCOMPARE(model.status(), kUnloaded);

        QCOMPARE(::kill(static_cast<pid_t>(f.daemonPids().first()), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(model.status(), QStringLiteral("An engine stopped. Open setup to restart."), 10000);
        QVERIFY(model.failed());
        QVERIFY(!model.ready());
        QVERIFY(!model.watching());
        QVERIFY(!model.refreshing());
        QVERIFY(!model.cleanupOff());
        QVERIFY(!model.watchingMemory());
        QVERIFY(!QFileInfo::exists(f.values.runtime + QStringLiteral("/cleanup-paused")));
        QVERIFY(!f.overlay.shown);
    }
};

QTEST_GUILESS_MAIN(TestDictation)
#include "tst_dictation.moc"
