// The cleanup model under memory pressure, driven through the real supervisor after
// a real launch: each row is a sequence of events (pressure levels from a fake
// source, dictations, the idle unload, reloads, a stop) and ends in the expected
// cleanupOff, idle-unload timer, pause marker, completion server and status lines.

#include "supervisorfixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>

namespace {

// Drives the supervisor's app model through a fixture with a fake memory source and checks how it
// pauses and resumes cleanup. sequences_data lists rows of event words with the expected end
// state. sequences launches, waits for ready and clears the recorded statuses, then plays each
// word in order: level words push a level into the fake source, state words toggle and wait, and
// check words assert at that point. It then compares the final flags, the marker file and its
// mode, the servers launched and still alive, and the status lines. kLaunchMs bounds the first
// wait for ready and kStepMs each later wait.
constexpr int kLaunchMs = 30000;
constexpr int kStepMs = 20000;

// Status texts are compared verbatim against f.statuses, so any change of wording in the model
// must be matched here.
const QString kWarning = QStringLiteral(
    "Your computer is low on memory. Cleanup continues while you dictate; after three minutes without "
    "dictation Tarnik unloads its cleanup model to free memory.");
const QString kUnloaded = QStringLiteral(
    "Your computer is low on memory, so Tarnik unloaded its cleanup model. Dictation still works but types "
    "your words as heard until memory frees up.");
const QString kWarmUpFailed = QStringLiteral("The bundled cleanup model could not be loaded. See engine.log.");

// Returns only the permission bits of the file's mode, so a regular file created 0600 gives 0600
// rather than its full st_mode, and -1 when stat fails, for example when the file is missing.
int mode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Counts how many of the given process ids the fixture still reports alive; polled after each row
// until only the server in use remains.
int aliveCount(const QList<qint64> &pids)
{
    return int(std::count_if(pids.cbegin(), pids.cend(), [](qint64 pid) { return SupervisorFixture::alive(pid); }));
}

} // namespace

class TestMemoryPressure final : public QObject {
    Q_OBJECT

private slots:
    void sequences_data()
    {
        // One column for the event list, then the expected end state; idleUnloadMs becomes the
        // model's idle unload delay, and serversStarted counts every server launched, the one from
        // the launch included.
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("idleUnloadMs");
        QTest::addColumn<bool>("cleanupOff");
        QTest::addColumn<bool>("timerArmed");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("serverRunning");
        QTest::addColumn<int>("serversStarted");
        // Status keys after the launch: warning, unloaded, reloading, ready, warmUpFailed.
        QTest::addColumn<QStringList>("statuses");

        // One hour, so the idle unload never fires by itself within a row and only the fire event
        // or the armed checks deal with the timer.
        constexpr int never = 3600000;
        using L = QStringList;

        // A repeated level adds no second status line and leaves the timer armed.
        QTest::newRow("same level twice") << L{"warning", "warning"} << never << false << true << false << true << 1
                                          << L{"warning"};
        QTest::newRow("normal puts the ready text back")
            << L{"warning", "normal"} << never << false << false << false << true << 1 << L{"warning", "ready"};
        // The three minutes count only while the engine is idle, afresh after every dictation.
        QTest::newRow("warning during a recording")
            << L{"record", "warning", "!armed", "finish", "armed", "record", "!armed", "finish", "armed"} << never
            << false << true << false << true << 1 << L{"warning"};
        // With a 200 ms delay the real timer fires, so the unloaded event only waits for
        // cleanupOff; the unload leaves no server and writes the marker.
        QTest::newRow("idle unload after the delay")
            << L{"warning", "unloaded"} << 200 << true << false << true << false << 1 << L{"warning", "unloaded"};
        // Calling the due handler during a recording leaves cleanup on, and finishing arms the
        // timer again.
        QTest::newRow("timer firing while busy")
            << L{"warning", "armed", "record", "fire", "finish", "armed"} << never << false << true << false << true
            << 1 << L{"warning"};
        // Critical pressure acts while the engine is still transcribing, which offNow checks at
        // once rather than after the finish.
        QTest::newRow("critical mid-transcription")
            << L{"record", "transcribe", "critical", "offNow", "finish"} << never << true << false << true << false
            << 1 << L{"unloaded"};
        // Dropping from critical to warning neither brings cleanup back nor adds a status line.
        QTest::newRow("critical to warning")
            << L{"critical", "warning"} << never << true << false << true << false << 1 << L{"unloaded"};
        // Only normal after critical reloads: a second server starts, and reloaded waits for the
        // reload to end.
        QTest::newRow("critical, then normal reloads")
            << L{"critical", "normal", "reloaded"} << never << false << false << false << true << 2
            << L{"unloaded", "reloading", "ready"};
        // The second normal says "reloading" again (no change of text) and starts nothing.
        QTest::newRow("normal during a reload")
            << L{"critical", "slowServer", "normal", "warning", "normal", "reloaded"} << never << false << false
            << false << true << 2 << L{"unloaded", "reloading", "ready"};
        // slowServer makes the server load for two seconds, so the warning lands mid-reload; the
        // reload then ends with cleanup off again, no server and the marker back.
        QTest::newRow("pressure returning during a reload")
            << L{"critical", "slowServer", "normal", "warning", "reloaded"} << never << true << false << true
            << false << 2 << L{"unloaded", "reloading", "unloaded"};
        // A 500 status during warm-up makes the reload fail; the stopped event checks that the
        // model is no longer ready and reports failed.
        QTest::newRow("a failed warm-up during a reload")
            << L{"critical", "failWarmUp", "normal", "reloaded", "stopped"} << never << false << false << false
            << false << 2 << L{"unloaded", "reloading", "warmUpFailed"};
        // serverStarting waits for the second server to exist before the stop; when the reload
        // then ends it adds no status line and leaves no server running.
        QTest::newRow("a reload finishing after a stop")
            << L{"critical", "slowServer", "normal", "serverStarting", "stop", "reloaded"} << never << false
            << false << false << false << 2 << L{"unloaded", "reloading"};
    }

    void sequences()
    {
        QFETCH(QStringList, events);
        QFETCH(int, idleUnloadMs);
        QFETCH(bool, cleanupOff);
        QFETCH(bool, timerArmed);
        QFETCH(bool, marker);
        QFETCH(bool, serverRunning);
        QFETCH(int, serversStarted);
        QFETCH(QStringList, statuses);

        SupervisorFixture f;
        f.setEnvironment("VOXTYPE_DOUBLE_TRANSCRIBE_SECONDS", QStringLiteral("1"));
        AppModel &model = f.model();
        model.idleUnloadDelay = std::chrono::milliseconds(idleUnloadMs);
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        // The launch must have created and started the fake source; every level event goes through
        // it.
        QVERIFY(f.memory && f.memory->started);
        QCOMPARE(model.memoryLevel(), MemoryLevel::Normal);
        // Launch statuses are dropped so the expected list holds only the lines the row's events
        // cause.
        f.statuses.clear();

        const QString markerPath = f.values.runtime + QStringLiteral("/cleanup-paused");
        for (const QString &event : std::as_const(events)) {
            // The event word, used as the failure message of the armed checks so the log shows
            // which step broke.
            const QByteArray where = event.toUtf8();
            if (event == QLatin1String("normal")) {
                f.memory->change(MemoryLevel::Normal);
            } else if (event == QLatin1String("warning")) {
                f.memory->change(MemoryLevel::Warning);
            } else if (event == QLatin1String("critical")) {
                f.memory->change(MemoryLevel::Critical);
            } else if (event == QLatin1String("record")) {
                model.toggle();
                QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), kStepMs);
            } else if (event == QLatin1String("transcribe")) {
                model.toggle();
                QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("transcribing"), kStepMs);
            } else if (event == QLatin1String("finish")) {
                // Toggles only from recording; after a transcribe event it just waits for the
                // engine to reach idle.
                if (model.lastState() == QLatin1String("recording"))
                    model.toggle();
                QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("idle"), kStepMs);
            } else if (event == QLatin1String("armed")) {
                QVERIFY2(model.idleUnloadArmed(), where);
            } else if (event == QLatin1String("!armed")) {
                QVERIFY2(!model.idleUnloadArmed(), where);
            } else if (event == QLatin1String("fire")) {
                // Calls the timer's handler directly, as if the delay had run out, whatever the
                // engine is doing.
                model.idleUnloadDue();
            } else if (event == QLatin1String("unloaded")) {
                QTRY_VERIFY_WITH_TIMEOUT(model.cleanupOff(), kStepMs);
            } else if (event == QLatin1String("offNow")) {
                // At once, whatever the engine is doing.
                QCOMPARE(model.lastState(), QStringLiteral("transcribing"));
                QVERIFY(model.cleanupOff());
                QVERIFY(!model.server());
                QVERIFY(QFileInfo::exists(markerPath));
            } else if (event == QLatin1String("slowServer")) {
                f.setServerControl({{"loadSeconds", 2}});
            } else if (event == QLatin1String("failWarmUp")) {
                f.setServerControl({{"status", 500}});
            } else if (event == QLatin1String("serverStarting")) {
                // Two pids means the reload's server has been launched; at that moment the model
                // must still report reloading.
                QTRY_COMPARE_WITH_TIMEOUT(f.serverPids().size(), 2, kStepMs);
                QVERIFY(model.reloading());
            } else if (event == QLatin1String("reloaded")) {
                QTRY_VERIFY_WITH_TIMEOUT(!model.reloading(), kStepMs);
            } else if (event == QLatin1String("stop")) {
                model.stop();
            } else if (event == QLatin1String("stopped")) {
                QVERIFY(!model.ready());
                QVERIFY(model.failed());
            } else {
                // Catches a misspelt event word in a data row instead of skipping it.
                QFAIL(qPrintable(QStringLiteral("unknown event ") + event));
            }
        }

        QCOMPARE(model.cleanupOff(), cleanupOff);
        QCOMPARE(model.idleUnloadArmed(), timerArmed);
        QCOMPARE(QFileInfo::exists(markerPath), marker);
        // The marker is readable and writable by its owner only.
        if (marker)
            QCOMPARE(mode(markerPath), 0600);
        QCOMPARE(bool(model.server()), serverRunning);
        // serverPids lists every server launched, ended ones included, so this counts launches
        // rather than live servers.
        QCOMPARE(f.serverPids().size(), serversStarted);
        // Every server but the one in use ends (the grace period is 3 s).
        const QList<qint64> pids = f.serverPids();
        // Waits up to 10 s, well past the 3 s grace, for replaced servers to exit; exactly one
        // survives when a server is expected.
        QTRY_COMPARE_WITH_TIMEOUT(aliveCount(pids), serverRunning ? 1 : 0, 10000);
        if (serverRunning)
            QVERIFY(model.server()->alive());

        // Built from the live shortcut name and model tier label, so the expectation follows
        // whatever the fixture configured.
        const QString ready = QStringLiteral("Ready · ") + model.shortcut().name() + QStringLiteral(" to dictate");
        const QString reloading = QStringLiteral("Memory freed up. Reloading the ") +
                                  f.values.models->tier.label + QStringLiteral(" model…");
        QStringList expected;
        for (const QString &key : std::as_const(statuses)) {
            if (key == QLatin1String("warning"))
                expected << kWarning;
            else if (key == QLatin1String("unloaded"))
                expected << kUnloaded;
            else if (key == QLatin1String("reloading"))
                expected << reloading;
            else if (key == QLatin1String("ready"))
                expected << ready;
            else if (key == QLatin1String("warmUpFailed"))
                expected << kWarmUpFailed;
        }
        // The status lines must match the expected keys one for one and in order.
        QCOMPARE(f.statuses, expected);
    }

    // Many unloads and reloads while dictation runs: the servers that ended are not kept
    // (nor their process handles, one descriptor each) for as long as Tarnik runs.
    void unloadsDoNotPileUpEndedServers()
    {
        SupervisorFixture f;
        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        // Four full unload and reload cycles; each adds one server, so after cycle n there have
        // been n + 1 launches counting the first.
        for (int cycle = 1; cycle <= 4; ++cycle) {
            QVERIFY(f.memory);
            f.memory->change(MemoryLevel::Critical);
            // The critical level turns cleanup off synchronously, with no wait.
            QVERIFY(model.cleanupOff());
            f.memory->change(MemoryLevel::Normal);
            QTRY_VERIFY_WITH_TIMEOUT(!model.cleanupOff() && !model.reloading(), kStepMs);
            QVERIFY(model.server());
            QCOMPARE(f.serverPids().size(), cycle + 1);
            // Only the server just replaced may still be ending; older ones must already have been
            // dropped.
            QVERIFY2(model.ending().size() <= 1, qPrintable(QString::number(model.ending().size())));
        }
        QVERIFY(model.ready());
        // Within a health check or two the last one is forgotten too.
        QTRY_VERIFY_WITH_TIMEOUT(model.ending().isEmpty(), 10000);
    }

    // A launch under pressure applies it at once; a stop ends the watch and resets it all.
    void startsAtTheCurrentLevelAndStopResets()
    {
        SupervisorFixture f;
        // Set before the model is created, so the fake source reports critical from the first
        // moment.
        f.startingMemoryLevel = MemoryLevel::Critical;
        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        // Cleanup is already off at the first ready, with the unloaded text as the status.
        QVERIFY(model.cleanupOff());
        QCOMPARE(model.status(), kUnloaded);
        QVERIFY(QFileInfo::exists(f.values.runtime + QStringLiteral("/cleanup-paused")));

        // Kept only to show that the stop clears the fixture's pointer.
        FakeMemorySource *source = f.memory;
        QVERIFY(source);
        model.stop();
        QVERIFY(!f.memory);  // the source is gone, so no later level can arrive
        QVERIFY(!model.watchingMemory());
        // The stop puts the level back to normal and removes the marker even though pressure was
        // critical.
        QCOMPARE(model.memoryLevel(), MemoryLevel::Normal);
        QVERIFY(!model.cleanupOff());
        QVERIFY(!model.idleUnloadArmed());
        QVERIFY(!QFileInfo::exists(f.values.runtime + QStringLiteral("/cleanup-paused")));
    }
};

QTEST_GUILESS_MAIN(TestMemoryPressure)
#include "tst_memorypressure.moc"
