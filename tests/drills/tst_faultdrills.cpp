// Fault drills: a user's bad day, told whole, against both engine doubles, the built
// Scrivel and the real curl. The completion server dies under a ready dictation; a
// download is cut short and picked up by the next launch; the server's pid file names
// somebody else's program; the user edits the engine configuration and expects to
// keep it.

#include "drillhelpers.h"
#include "steerableserver.h"
#include "tlsfront.h"
#include "testfiles.h"

#include "supervisor/managedconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <csignal>

using namespace Drills;

namespace {

const QString kEngineStopped = QStringLiteral("An engine stopped. Open setup to restart.");
const QString kCancelled = QStringLiteral("Download cancelled. Click Start to resume.");
const QString kReady = QStringLiteral("Ready · Control-Alt-X to dictate");

// Restarts come after a pause long enough for a test to act during it.
SupervisorTiming healingTiming()
{
    SupervisorTiming timing;
    timing.healthInterval = std::chrono::milliseconds(200);
    timing.restarts.backoff = {std::chrono::milliseconds(1500), std::chrono::milliseconds(1500),
                               std::chrono::milliseconds(1500)};
    return timing;
}

int toggleCommands(const SupervisorFixture &f)
{
    int count = 0;
    for (const QJsonObject &event : f.voxtypeEvents())
        count += event.value("event").toString() == QLatin1String("toggle");
    return count;
}

} // namespace

class TestFaultDrills final : public QObject {
    Q_OBJECT

private slots:
    // The completion server is killed while dictation is ready (the kernel's
    // out-of-memory killer, say) once its restarts are used up. The supervisor
    // notices within a health check or two, takes the speech engine down too and
    // says what to do; the next Start brings a new server and dictation, cleanup
    // included, works again.
    void serverKilledPastTheRestartBudget()
    {
        SupervisorTiming timing;
        timing.healthInterval = std::chrono::milliseconds(200);
        timing.restarts.budget = 0;
        SupervisorFixture f(timing);
        QVERIFY2(installScrivel(f), "build scrivel first");
        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        QCOMPARE(f.serverPids().size(), 1);
        const qint64 killed = f.serverPids().first();
        const qint64 firstDaemon = f.daemonPids().first();
        QCOMPARE(recordedPid(f), killed);

        QCOMPARE(::kill(static_cast<pid_t>(killed), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(model.status(), kEngineStopped, 10000);
        QVERIFY(model.failed());
        QVERIFY(!model.ready());
        QVERIFY(!model.busy());
        QVERIFY(!model.server());
        QVERIFY(!model.healthCheckArmed());
        QVERIFY2(SupervisorFixture::allGone({firstDaemon}, 6000), "the speech engine outlived the dead server");
        QVERIFY(!f.overlay.shown);
        // A press now starts nothing.
        model.toggle();
        QTest::qWait(300);
        const auto toggles = [&f] {
            int count = 0;
            for (const QJsonObject &event : f.voxtypeEvents())
                count += event.value("event").toString() == QLatin1String("toggle");
            return count;
        };
        QCOMPARE(toggles(), 0);

        // The user opens setup and clicks Start.
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kLaunchMs);
        QVERIFY2(model.ready(), qPrintable(model.status()));
        QVERIFY(!model.failed());
        QCOMPARE(f.serverPids().size(), 2);
        const qint64 replacement = f.serverPids().last();
        QVERIFY(replacement != killed);
        QCOMPARE(recordedPid(f), replacement);
        QCOMPARE(f.daemonPids().size(), 2);
        QVERIFY(SupervisorFixture::alive(f.daemonPids().last()));
        QVERIFY(!engineLog(f).contains(QLatin1String("Stopping the engine an earlier Tarnik launch")));

        // The new server does the cleanup.
        f.setServerControl({{"content", "Hello again, are you there?"}});
        QVERIFY(queueTranscript(f, QStringLiteral("01"), QStringLiteral("hello again are you there")));
        QCOMPARE(dictate(f, model), QStringLiteral("Hello again, are you there?"));
        QVERIFY(model.ready());
        QCOMPARE(model.status(), QStringLiteral("Ready · Control-Alt-X to dictate"));
    }

    // The speech engine is killed with signal 9 while dictation waits (an audio device
    // change took its driver down, say). Tarnik restarts it by itself; a press during
    // the restart is answered in words instead of being ignored, and the next
    // dictation is typed, cleaned up, with no click anywhere.
    void speechEngineKilledWhileIdleHeals()
    {
        SupervisorFixture f(healingTiming());
        QVERIFY2(installScrivel(f), "build scrivel first");
        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        const qint64 killed = f.daemonPids().first();
        QCOMPARE(::kill(static_cast<pid_t>(killed), SIGKILL), 0);

        QTRY_VERIFY_WITH_TIMEOUT(model.speechRestarting(), 10000);
        QCOMPARE(model.status(),
                 QStringLiteral("The speech engine stopped; Tarnik is restarting it, and dictation is back in a few "
                                "seconds."));
        const int togglesBefore = toggleCommands(f);
        model.toggle();
        QVERIFY(f.overlay.shown);
        QVERIFY2(f.overlay.calls.last().contains(QLatin1String("Speech engine restarting")),
                 qPrintable(f.overlay.calls.last()));
        QTest::qWait(200);
        QCOMPARE(toggleCommands(f), togglesBefore);

        QTRY_VERIFY_WITH_TIMEOUT(!model.speechRestarting(), 20000);
        QCOMPARE(model.status(), kReady);
        QVERIFY(model.ready());
        QVERIFY(!model.failed());
        QCOMPARE(f.daemonPids().size(), 2);
        QVERIFY(!engineLog(f).isEmpty());
        QVERIFY2(engineLog(f).contains(QStringLiteral("VoxType (pid %1) was ended by signal 9").arg(killed)),
                 qPrintable(engineLog(f)));

        f.setServerControl({{"content", "Back again, typed as ever."}});
        QVERIFY(queueTranscript(f, QStringLiteral("01"), QStringLiteral("back again typed as ever")));
        QCOMPARE(dictate(f, model), QStringLiteral("Back again, typed as ever."));
        QCOMPARE(f.serverPids().size(), 1);
    }

    // Killed while the user speaks: the lost dictation is reported in the status, not
    // silently dropped, and the next one works.
    void speechEngineKilledWhileRecordingReportsTheLoss()
    {
        SupervisorFixture f(healingTiming());
        QVERIFY2(installScrivel(f), "build scrivel first");
        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        QVERIFY(queueTranscript(f, QStringLiteral("01"), QStringLiteral("this one is lost")));
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        QCOMPARE(::kill(static_cast<pid_t>(f.daemonPids().first()), SIGKILL), 0);

        QTRY_VERIFY_WITH_TIMEOUT(model.speechRestarting(), 10000);
        QVERIFY2(model.status().contains(QLatin1String("during a dictation, which was lost")), qPrintable(model.status()));
        QVERIFY(!f.overlay.shown);
        QVERIFY(!f.meter.running);
        QVERIFY(!model.dictationActive());

        QTRY_VERIFY_WITH_TIMEOUT(!model.speechRestarting(), 20000);
        QCOMPARE(model.status(), kReady);
        f.setServerControl({{"content", "Said once more."}});
        QVERIFY(queueTranscript(f, QStringLiteral("02"), QStringLiteral("said once more")));
        QCOMPARE(dictate(f, model), QStringLiteral("Said once more."));
        QCOMPARE(typedTexts(f), QStringList{QStringLiteral("Said once more.")});
    }

    // The completion server is killed while dictation is ready. While it restarts,
    // dictation goes on and types the words as heard, and the overlay says cleanup is
    // off; once it is back, cleanup works again. No click anywhere.
    void serverKilledWhileReadyHeals()
    {
        SupervisorTiming timing = healingTiming();
        timing.restarts.backoff = {std::chrono::milliseconds(4000), std::chrono::milliseconds(4000),
                                   std::chrono::milliseconds(4000)};
        SupervisorFixture f(timing);
        QVERIFY2(installScrivel(f), "build scrivel first");
        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        f.setServerControl({{"content", "CLEANED BY THE SERVER"}});
        const qint64 killed = f.serverPids().first();
        QCOMPARE(::kill(static_cast<pid_t>(killed), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(model.serverRestarting(), 10000);
        QVERIFY2(model.status().contains(QLatin1String("types your words as heard")), qPrintable(model.status()));

        QVERIFY(queueTranscript(f, QStringLiteral("01"), QStringLiteral("typed as heard meanwhile")));
        const QString meanwhile = dictate(f, model);
        QVERIFY2(!meanwhile.startsWith(QLatin1String("FAILED")) && !meanwhile.contains(QLatin1String("CLEANED")),
                 qPrintable(meanwhile));
        QVERIFY(meanwhile.contains(QLatin1String("typed as heard meanwhile"), Qt::CaseInsensitive));
        QVERIFY(f.overlay.calls.join('\n').contains(QLatin1String("cleanup off")));

        QTRY_VERIFY_WITH_TIMEOUT(!model.serverRestarting(), 20000);
        QCOMPARE(model.status(), kReady);
        QCOMPARE(f.serverPids().size(), 2);
        QCOMPARE(recordedPid(f), f.serverPids().last());
        f.setServerControl({{"content", "Cleaned once more."}});
        QVERIFY(queueTranscript(f, QStringLiteral("02"), QStringLiteral("cleaned once more")));
        QCOMPARE(dictate(f, model), QStringLiteral("Cleaned once more."));
        QCOMPARE(f.daemonPids().size(), 1);
    }

    // The first launch downloads the speech model from a server that stalls part-way;
    // the user gives up and quits. The partial file stays, and the next launch asks
    // only for the bytes still missing, verifies the whole, stamps it and gets ready.
    void interruptedDownloadResumesNextLaunch()
    {
        SupervisorFixture f;
        SteerableServer server;
        QVERIFY(server.listen());
        const QByteArray body = TestFiles::content(1500000, 11);
        server.setBody(body);
        // Catalogues name HTTPS addresses only; curl trusts this run's certificate.
        TlsFront front(server.port());
        QVERIFY(front.listen());
        f.setEnvironment("CURL_CA_BUNDLE", front.certificatePath());
        serveWhisperFrom(f, front.url(QStringLiteral("/files/whisper.bin")), body);
        const QString partial = f.values.support + QStringLiteral("/whisper.bin.partial");
        const QString model = f.values.support + QStringLiteral("/whisper.bin");

        qint64 kept = 0;
        {
            TarnikRun first(f);
            server.setReply({.stallAfter = 600000});
            first.model().start();
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0, kLaunchMs);
            QTRY_VERIFY_WITH_TIMEOUT(first.model().status().startsWith(QStringLiteral("Downloading the speech model")),
                                     kLaunchMs);
            QVERIFY(first.model().progress().has_value());
            QVERIFY(f.values.models->downloading());

            first.model().stop();
            QTRY_VERIFY_WITH_TIMEOUT(!first.model().busy(), kLaunchMs);
            QCOMPARE(first.model().status(), kCancelled);
            QVERIFY(!first.model().failed());
            QTRY_VERIFY_WITH_TIMEOUT(!f.values.models->downloading(), 10000);
            kept = QFileInfo(partial).size();
            QVERIFY(kept > 0 && kept <= 600000);
            QCOMPARE(readAll(partial), body.left(kept));
            QVERIFY(!QFileInfo::exists(model));
            QVERIFY(f.daemonPids().isEmpty());
            QVERIFY(f.serverPids().isEmpty());
        }
        // Nothing of the first run writes on into the partial file.
        QTest::qWait(300);
        QCOMPARE(QFileInfo(partial).size(), kept);
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(!server.requests().first().range.has_value());

        TarnikRun second(f);
        server.setReply({});
        second.launch();
        QVERIFY2(second.model().ready(), qPrintable(second.model().status()));
        QVERIFY(second.statuses.contains(QStringLiteral("Checking the speech model…")));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().last().range, std::optional<QByteArray>("bytes=" + QByteArray::number(kept) + '-'));
        QCOMPARE(server.requests().last().sent, body.size() - kept);
        QVERIFY(!QFileInfo::exists(partial));
        QCOMPARE(readAll(model), body);
        QCOMPARE(QString::fromLatin1(readAll(model + QStringLiteral(".sha256")).trimmed()), TestFiles::digestOf(body));
        QVERIFY(f.values.models->whisperReady());
        QCOMPARE(f.daemonPids().size(), 1);
    }

    // After a reboot the pid file of the completion server names a process id that now
    // belongs to one of the user's own programs. The launch starts its own server,
    // leaves that program alone, and records the new server.
    void stalePidFileNamesAnUnrelatedProgram()
    {
        SupervisorFixture f;
        // Ends normally, with status 0, when its input closes; a signal would end it
        // with that signal instead.
        QProcess unrelated;
        unrelated.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read -r line; exit 0")});
        QVERIFY(unrelated.waitForStarted(5000));
        const qint64 innocent = unrelated.processId();
        QVERIFY(QDir().mkpath(f.values.runtime));
        QVERIFY(writeAll(pidFile(f), QByteArray::number(innocent)));

        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kLaunchMs);
        QVERIFY2(model.ready(), qPrintable(model.status()));
        QCOMPARE(f.serverPids().size(), 1);
        QVERIFY(f.serverPids().first() != innocent);
        QCOMPARE(recordedPid(f), f.serverPids().first());
        QVERIFY(!engineLog(f).contains(QLatin1String("Stopping the engine an earlier Tarnik launch")));

        // Quitting stops Tarnik's own server, still not the user's program.
        model.stopForQuit();
        QVERIFY(SupervisorFixture::allGone(f.serverPids() + f.daemonPids(), 5000));
        QTest::qWait(200);
        QCOMPARE(unrelated.state(), QProcess::Running);

        unrelated.closeWriteChannel();
        QVERIFY(unrelated.waitForFinished(5000));
        QCOMPARE(unrelated.exitStatus(), QProcess::NormalExit);
        QCOMPARE(unrelated.exitCode(), 0);
    }

    // The user edits config.toml between two launches. Every later launch keeps the
    // file as the user left it, says so in the engine log, and dictation runs with it.
    void editedConfigurationKeptAcrossLaunches()
    {
        SupervisorFixture f;
        QVERIFY2(installScrivel(f), "build scrivel first");
        const QString config = ManagedConfig::path(f.values.support);
        {
            TarnikRun first(f);
            first.launch();
            QVERIFY2(first.model().ready(), qPrintable(first.model().status()));
            QCOMPARE(readAll(config), ManagedConfig::configTemplate(f.values.support).toUtf8());
            QVERIFY(!engineLog(f).contains(ManagedConfig::keptLine()));
        }

        QByteArray edited = readAll(config);
        QVERIFY(edited.contains("language = \"en\""));
        edited.replace("language = \"en\"", "language = \"de\"");
        edited.replace("max_duration_secs = 120", "max_duration_secs = 45");
        edited.append("\n# Longer pauses for my slow speech.\n");
        QVERIFY(writeAll(config, edited));

        for (int run = 2; run <= 3; ++run) {
            TarnikRun later(f);
            later.launch();
            QVERIFY2(later.model().ready(), qPrintable(QStringLiteral("run %1: %2").arg(run).arg(later.model().status())));
            QCOMPARE(readAll(config), edited);
            QVERIFY2(engineLog(f).contains(ManagedConfig::keptLine()), qPrintable(engineLog(f).left(600)));

            f.setServerControl({{"content", QStringLiteral("Dictation number %1.").arg(run)}});
            QVERIFY(queueTranscript(f, QStringLiteral("%1").arg(run, 2, 10, QLatin1Char('0')),
                                    QStringLiteral("dictation number %1").arg(run)));
            QCOMPARE(dictate(f, later.model()), QStringLiteral("Dictation number %1.").arg(run));
        }
        QCOMPARE(readAll(config), edited);
    }
};

QTEST_GUILESS_MAIN(TestFaultDrills)
#include "tst_faultdrills.moc"
