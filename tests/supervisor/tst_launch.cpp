// The launch driven headless against both engine doubles: the way to ready, every
// failure with its text and flags, a stop during a download, a restart for another
// tier, stopping, a launch right after a stop, and quitting.

#include "catalogue/memorybudget.h"
#include "catalogue/tierchoice.h"
#include "store/modelstore.h"
#include "supervisor/managedconfig.h"
#include "supervisorfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <sys/stat.h>

namespace {

constexpr int kLaunchMs = 30000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int mode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// A daemon event's environment.
QJsonObject environmentOf(const QJsonObject &event)
{
    return event.value("environment").toObject();
}

QList<QJsonObject> daemonEvents(const SupervisorFixture &f)
{
    QList<QJsonObject> daemons;
    for (const QJsonObject &event : f.voxtypeEvents()) {
        if (event.value("event").toString() == QLatin1String("daemon"))
            daemons << event;
    }
    return daemons;
}

// Nothing the launch started may survive it: no engine, no server, no check, no marker,
// no server key.
void verifyNothingLeft(SupervisorFixture &f)
{
    AppModel &model = f.model();
    QVERIFY(!model.ready());
    QVERIFY(!model.busy());
    QVERIFY(!model.engineRunning());
    QVERIFY(!model.server());
    QVERIFY(!model.healthCheckArmed());
    QVERIFY(!QFileInfo::exists(f.values.runtime + QStringLiteral("/cleanup-paused")));
    QVERIFY(!QFileInfo::exists(f.values.runtime + QStringLiteral("/llama-key")));
    QVERIFY(!f.overlay.shown);
    // The grace period is 3 s; the processes must be gone shortly after it.
    QVERIFY2(SupervisorFixture::allGone(f.daemonPids() + f.serverPids(), 6000), "an engine process survived");
}

} // namespace

class TestLaunch final : public QObject {
    Q_OBJECT

private slots:
    void launchToReady()
    {
        SupervisorFixture f;
        AppModel &model = f.model();
        QCOMPARE(model.status(), QStringLiteral("Welcome"));
        // Leftovers of an earlier run: a widened support folder, an old log, a pause
        // marker and a cleanup state from a crashed run, and an engine state file.
        const QString support = f.values.support;
        QFile::setPermissions(support, QFileDevice::Permissions(0x7755));
        QDir().mkpath(f.values.runtime + QStringLiteral("/voxtype"));
        for (const QString &entry : {QStringLiteral("/run/cleanup-paused"), QStringLiteral("/run/cleanup-state"),
                                     QStringLiteral("/run/voxtype/state"), QStringLiteral("/engine.log")}) {
            QFile file(support + entry);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("left over\n");
        }

        model.start();
        QVERIFY(model.busy());
        model.start();  // a second press while launching does nothing
        QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kLaunchMs);

        QCOMPARE(f.statuses, QStringList({QStringLiteral("Preparing local models…"),
                                          QStringLiteral("Loading the Big Test model…"),
                                          QStringLiteral("Loading the speech model…"),
                                          QStringLiteral("Ready · Control-Alt-X to dictate")}));
        QVERIFY(model.ready());
        QVERIFY(!model.failed());
        QVERIFY(!model.progress());
        QVERIFY(model.engineRunning());
        QVERIFY(model.server());
        QVERIFY(model.healthCheckArmed());
        QCOMPARE(f.settings->value("onboarded").toBool(), true);
        QCOMPARE(daemonEvents(f).size(), 1);
        QCOMPARE(f.serverPids().size(), 1);
        model.start();  // and so does one while ready
        QCOMPARE(daemonEvents(f).size(), 1);

        QCOMPARE(mode(support), 0700);
        QVERIFY(!QFileInfo::exists(f.values.runtime + QStringLiteral("/cleanup-paused")));
        QVERIFY(!QFileInfo::exists(f.values.runtime + QStringLiteral("/cleanup-state")));
        QCOMPARE(model.readState(), QStringLiteral("idle"));
        QCOMPARE(mode(support + QStringLiteral("/engine.log")), 0600);

        // The memory report, then where each engine is and what it says its version is.
        const QByteArray report =
            MemoryBudget::report(f.values.spec, f.values.hardware, std::nullopt, 8ull << 30).toUtf8() + '\n' +
            QStringLiteral("VoxType: %1/bin/voxtype (voxtype 1.0.0 (test double))\n"
                           "llama-server: %1/llama/llama-server (version: 0.9.0-dev (build 1, commit double))\n")
                .arg(f.values.resources)
                .toUtf8();
        QVERIFY2(readAll(support + QStringLiteral("/engine.log")).startsWith(report),
                 readAll(support + QStringLiteral("/engine.log")).left(400).constData());
        QCOMPARE(readAll(support + QStringLiteral("/config.toml")),
                 ManagedConfig::configTemplate(support).toUtf8());
        QCOMPARE(QFileInfo(support + QStringLiteral("/Scrivel")).symLinkTarget(),
                 f.appDirectory() + QStringLiteral("/bin/scrivel"));

        const QJsonObject daemon = daemonEvents(f).first();
        QCOMPARE(daemon.value("args").toArray(),
                 QJsonArray({"--config", support + QStringLiteral("/config.toml"), "daemon"}));
        const QJsonObject environment = environmentOf(daemon);
        QCOMPARE(environment.value("XDG_RUNTIME_DIR").toString(), f.values.runtime);
        QCOMPARE(environment.value("RUST_LOG").toString(), QStringLiteral("warn"));
        QCOMPARE(environment.value("TARNIK_LLAMA").toString(), f.values.endpoint);
        // The server's key, in a private file Scrivel is pointed at, never in the
        // environment itself; every request of the launch carried it.
        const QString keyFile = f.values.runtime + QStringLiteral("/llama-key");
        QCOMPARE(environment.value("TARNIK_LLAMA_KEY_FILE").toString(), keyFile);
        QCOMPARE(mode(keyFile), 0600);
        const QByteArray key = readAll(keyFile).trimmed();
        QCOMPARE(key.size(), 64);
        for (auto it = environment.begin(); it != environment.end(); ++it)
            QVERIFY2(!it.value().toString().contains(QString::fromLatin1(key)), qPrintable(it.key()));
        QVERIFY(!readAll(support + QStringLiteral("/engine.log")).contains(key));
        const QList<QJsonObject> serverRequests = [&f] {
            QList<QJsonObject> requests;
            for (const QJsonObject &event : f.serverEvents())
                if (event.value("event").toString() == QLatin1String("request"))
                    requests.append(event);
            return requests;
        }();
        QVERIFY(serverRequests.size() >= 3);  // readiness, warm-up, speed sample
        for (const QJsonObject &request : serverRequests)
            QVERIFY2(request.value("keyed").toBool(), qPrintable(request.value("path").toString()));
        QCOMPARE(environment.value("TARNIK_PROMPT").toString(), f.values.resources + QStringLiteral("/prompts/big.json"));
        QCOMPARE(environment.value("TARNIK_TEST_KEPT").toString(), QStringLiteral("kept"));
        // Scrivel keeps the last dictations in the user's own runtime directory, not in `runtime`.
        QCOMPARE(environment.value("TARNIK_RECENT").toString(), f.recentPath());
        QCOMPARE(environment.value("PATH").toString(), qEnvironmentVariable("PATH"));

        // Stopping takes everything down; a second stop finds nothing more to do.
        const QStringList statuses = f.statuses;
        const pid_t daemonPid = model.enginePid();
        const pid_t serverPid = model.server()->pid();
        model.stop();
        QVERIFY(model.stopping());
        // Both engines were asked to end: each is among the ending processes unless it
        // has already gone, since the list forgets those that ended as it grows (a
        // quick daemon may be gone before the server's entry is added).
        const auto listed = [&model](pid_t pid) {
            return std::any_of(model.ending().cbegin(), model.ending().cend(),
                               [pid](const EndingProcess &entry) { return entry.pid == pid; });
        };
        for (const pid_t pid : {daemonPid, serverPid})
            QVERIFY2(listed(pid) || !SupervisorFixture::alive(pid), qPrintable(QString::number(pid)));
        const qsizetype ending = model.ending().size();
        QVERIFY(ending <= 2);
        model.stop();
        QVERIFY(model.ending().size() <= ending);
        QVERIFY(!QFileInfo::exists(keyFile));
        QCOMPARE(f.statuses, statuses);
        QVERIFY(!model.failed());
        verifyNothingLeft(f);
        QVERIFY(f.meter.stops >= 2);
    }

    // Every failure of a launch: the exact text, `failed`, and nothing left behind.
    // Engines installed outside the app directory: the speech engine named by its
    // variable under a name of its own, the completion server on PATH through a link
    // (as packages install it). The launch, the log and the toggle use those copies.
    // The served model's speed after its warm-up, from the server's own timings: it
    // reaches Scrivel, the model line and the file beside the model's stamp. Without
    // them Scrivel gets the estimate for this machine, or nothing at all.
    void servedSpeed_data()
    {
        QTest::addColumn<QJsonObject>("timings");
        QTest::addColumn<double>("bandwidth");  // GB/s; 0: not measured
        QTest::addColumn<QString>("speed");     // TARNIK_CLEANUP_SPEED; empty: not set
        QTest::addColumn<QString>("modelLine");

        const QJsonObject timings{{"prompt_n", 52}, {"prompt_per_second", 60.0}, {"predicted_n", 32},
                                  {"predicted_per_second", 16.0}};
        // 72/60 + 56/16 = 4.7 s for 40 words.
        QTest::newRow("measured") << timings << 0.0 << "16.0 60.0"
                                  << "Big Test model, about 5 s for a 40-word dictation";
        QTest::newRow("measured, beside a bandwidth") << timings << 30.0 << "16.0 60.0"
                                                      << "Big Test model, about 5 s for a 40-word dictation";
        QTest::newRow("estimated") << QJsonObject() << 30.0 << "estimate" << "Big Test model";
        QTest::newRow("neither") << QJsonObject() << 0.0 << "" << "Big Test model";
    }
    void servedSpeed()
    {
        QFETCH(QJsonObject, timings);
        QFETCH(double, bandwidth);
        QFETCH(QString, speed);
        QFETCH(QString, modelLine);
        SupervisorFixture f;
        if (bandwidth > 0)
            f.values.hardware.bandwidth = bandwidth * 1e9;
        f.setServerControl({{"timings", timings}});
        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kLaunchMs);
        QVERIFY(model.ready());

        if (speed == QLatin1String("estimate")) {
            const CleanupSpeed estimate = *CleanupPace::tierSpeed(f.values.models->tier, f.values.hardware);
            speed = QString::number(estimate.generation, 'f', 1) + ' ' + QString::number(estimate.prompt, 'f', 1);
        }
        const QJsonObject environment = environmentOf(daemonEvents(f).first());
        QCOMPARE(environment.value("TARNIK_CLEANUP_SPEED").toString(), speed);
        QCOMPARE(environment.contains("TARNIK_CLEANUP_SPEED"), !speed.isEmpty());
        QCOMPARE(model.modelLine(), modelLine);
        QCOMPARE(model.servedSpeed().has_value(), !timings.isEmpty());
        QCOMPARE(QFileInfo::exists(f.values.models->cleanupSpeedPath()), !timings.isEmpty());
        if (!timings.isEmpty()) {
            QVERIFY(readAll(f.values.support + "/engine.log")
                        .contains("Cleanup speed: 16.0 tokens/s generating, 60 tokens/s reading: about 5 s for a "
                                  "40-word dictation.\n"));
            QCOMPARE(ModelStore::keptSpeed(f.values.spec, f.values.support),
                     std::optional<MeasuredSpeed>(MeasuredSpeed{f.values.models->tier.cleanup.bytes, {16, 60}}));
        }
        model.stop();
        QVERIFY2(SupervisorFixture::allGone(f.daemonPids() + f.serverPids(), 6000), "an engine process survived");
    }

    void enginesFoundOutsideTheAppDirectory()
    {
        SupervisorFixture f;
        const QString share = f.values.resources;
        const QString voxtype = f.work() + QStringLiteral("/engines/my-voxtype");
        const QString installed = f.work() + QStringLiteral("/lib/llama.cpp/llama-server");
        const QString onPath = f.work() + QStringLiteral("/bin/llama-server");
        QVERIFY(QDir().mkpath(f.work() + QStringLiteral("/engines")));
        QVERIFY(QDir().mkpath(f.work() + QStringLiteral("/lib/llama.cpp")));
        QVERIFY(QDir().mkpath(f.work() + QStringLiteral("/bin")));
        QVERIFY(QFile::rename(share + QStringLiteral("/bin/voxtype"), voxtype));
        QVERIFY(QFile::rename(share + QStringLiteral("/llama/llama-server"), installed));
        QVERIFY(QFile::link(installed, onPath));
        f.setEnvironment("TARNIK_VOXTYPE", voxtype);
        f.setEnvironment("PATH", f.work() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH"));

        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kLaunchMs);
        QVERIFY2(model.ready(), qPrintable(model.status()));
        QCOMPARE(f.values.engines.voxtype.path, voxtype);
        QCOMPARE(f.values.engines.llamaServer.path, onPath);
        const QString log = QString::fromUtf8(readAll(f.values.support + QStringLiteral("/engine.log")));
        QVERIFY2(log.contains(QStringLiteral("\nVoxType: %1 (voxtype 1.0.0 (test double))\n").arg(voxtype)),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("\nllama-server: %1 (version: 0.9.0-dev (build 1, commit double))\n")
                                  .arg(onPath)),
                 qPrintable(log));
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(f.serverPids().first())).symLinkTarget(), installed);

        // The toggle runs the same speech engine.
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.readState(), QStringLiteral("recording"), 10000);
        model.stop();
        verifyNothingLeft(f);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("launched");  // the launch got as far as the engine log

        const QString noVoxtype = QStringLiteral("VoxType (the speech engine) is not installed. Install voxtype, or set "
                                                 "TARNIK_VOXTYPE to its path, then click Start.");
        const QString noServer = QStringLiteral(
            "llama-server (the completion server) is not installed. Install llama.cpp's llama-server or build it "
            "with scripts/build-llama-server, or set TARNIK_LLAMA_SERVER to its path, then click Start.");
        QTest::newRow("voxtype missing") << "no voxtype" << noVoxtype << true << true;
        QTest::newRow("server not executable") << "server not executable" << noServer << true << true;
        QTest::newRow("both engines missing") << "engines missing" << noVoxtype + ' ' + noServer << true << true;
        QTest::newRow("the variable names no engine")
            << "bad variable"
            << QStringLiteral("TARNIK_LLAMA_SERVER names /nowhere/llama-server, which is not an executable file. "
                              "Correct or unset it and restart Tarnik.")
            << true << true;
        QTest::newRow("voxtype exits while loading")
            << "exit while loading" << QStringLiteral("VoxType exited. Check engine.log and the helper's permissions.")
            << true << true;
        QTest::newRow("voxtype never idle")
            << "never ready" << QStringLiteral("The speech model did not become ready within three minutes.") << true
            << true;
        QTest::newRow("server exits while loading")
            << "server exits" << QStringLiteral("The bundled cleanup engine exited. See engine.log.") << true << true;
        QTest::newRow("warm-up fails")
            << "warm-up fails" << QStringLiteral("The bundled cleanup model could not be loaded. See engine.log.")
            << true << true;
        QTest::newRow("no disk space")
            << "disk full"
            << QStringLiteral("Tarnik needs 2.0 GB free to download its models; this disk has 1 MB. Free some space "
                              "and click Start.")
            << true << true;
        QTest::newRow("not enough free memory")
            << "memory" << QStringLiteral("About 0.5 GB of memory is free. The Big Test model needs 1 GB free to load "
                                          "(0.5 GB for the models plus 0.5 GB in reserve). Close some apps and retry.")
            << true << false;
        QTest::newRow("accessibility missing")
            << "no accessibility"
            << QStringLiteral("Allow Microphone and Typing; Start becomes available once both are granted.")
            << false << false;
        QTest::newRow("microphone missing")
            << "no microphone"
            << QStringLiteral("Allow Microphone and Typing; Start becomes available once both are granted.")
            << false << false;
    }
    void failures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, status);
        QFETCH(bool, failed);
        QFETCH(bool, launched);

        SupervisorTiming timing;
        timing.idleChecks = 40;  // ten seconds stand for three minutes
        timing.idlePause = std::chrono::milliseconds(250);
        SupervisorFixture f(timing);
        const QString share = f.values.resources;
        // No engine on PATH either, whatever this machine has installed.
        f.setEnvironment("PATH", f.work() + QStringLiteral("/no-engines"));
        if (setup == QLatin1String("no voxtype"))
            QFile::remove(share + QStringLiteral("/bin/voxtype"));
        else if (setup == QLatin1String("server not executable"))
            QFile::setPermissions(share + QStringLiteral("/llama/llama-server"), QFile::ReadOwner | QFile::WriteOwner);
        else if (setup == QLatin1String("engines missing")) {
            QFile::remove(share + QStringLiteral("/bin/voxtype"));
            QFile::remove(share + QStringLiteral("/llama/llama-server"));
        } else if (setup == QLatin1String("bad variable"))
            f.setEnvironment("TARNIK_LLAMA_SERVER", QStringLiteral("/nowhere/llama-server"));
        else if (setup == QLatin1String("exit while loading")) {
            f.setEnvironment("VOXTYPE_DOUBLE_EXIT_WHILE_LOADING", QStringLiteral("1"));
            f.setEnvironment("VOXTYPE_DOUBLE_LOAD_SECONDS", QStringLiteral("0.3"));
        } else if (setup == QLatin1String("never ready")) {
            f.setEnvironment("VOXTYPE_DOUBLE_NEVER_READY", QStringLiteral("1"));
            // An "idle" left by an earlier engine must not pass for this one's.
            QDir().mkpath(f.values.runtime + QStringLiteral("/voxtype"));
            QFile stale(f.values.runtime + QStringLiteral("/voxtype/state"));
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("idle\n");
        }
        else if (setup == QLatin1String("server exits"))
            f.setServerControl({{"loadSeconds", 10}, {"exitAfterSeconds", 0.3}});
        else if (setup == QLatin1String("warm-up fails"))
            f.setServerControl({{"status", 500}});
        else if (setup == QLatin1String("disk full")) {
            f.removeWhisper();
            f.values.models->freeBytes = [](const QString &) { return std::optional<qint64>(1000000); };
        }
        AppModel &model = f.model();
        if (setup == QLatin1String("memory"))
            model.availableMemory = [] { return std::optional<quint64>(1ull << 29); };
        else if (setup == QLatin1String("no accessibility"))
            f.permissions.accessibility = false;
        else if (setup == QLatin1String("no microphone"))
            f.permissions.microphone = false;

        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kLaunchMs);
        QCOMPARE(model.status(), status);
        QCOMPARE(model.failed(), failed);
        QVERIFY(!model.progress());
        QCOMPARE(QFileInfo::exists(f.values.support + QStringLiteral("/engine.log")), launched);
        if (launched && setup != QLatin1String("never ready")) {
            QCOMPARE(mode(f.values.runtime), 0700);
            QCOMPARE(mode(f.values.runtime + QStringLiteral("/voxtype")), 0700);
        }
        verifyNothingLeft(f);

        if (setup.startsWith(QLatin1String("no "))) {
            if (setup != QLatin1String("no voxtype")) {
                // Asked for the microphone first, then for typing into other windows.
                QCOMPARE(f.permissions.requests,
                         QStringList({QStringLiteral("microphone"), QStringLiteral("accessibility")}));
            }
        }
        if (setup == QLatin1String("exit while loading")) {
            QVERIFY(readAll(f.values.support + QStringLiteral("/engine.log")).contains("failed to load the speech model"));
        }
        if (setup == QLatin1String("disk full"))
            QVERIFY(!QFileInfo::exists(f.values.support + QStringLiteral("/whisper.bin.partial")));
    }

    // A stop while the speech model downloads ends the launch quietly; the next Start resumes.
    void stopDuringDownload()
    {
        SupervisorFixture f;
        f.removeWhisper();
        f.useSleepingCurl();
        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.progress() && *model.progress() > 0.4, kLaunchMs);
        QVERIFY2(model.status().startsWith(QStringLiteral("Downloading the speech model · ")),
                 qPrintable(model.status()));
        QVERIFY(f.values.models->downloading());
        const qint64 curl = f.curlPid();
        QVERIFY(curl > 0);

        model.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kLaunchMs);
        QCOMPARE(model.status(), QStringLiteral("Download cancelled. Click Start to resume."));
        QVERIFY(!model.failed());
        QVERIFY(!model.progress());
        QVERIFY(SupervisorFixture::allGone({curl}, 5000));
        QVERIFY(f.daemonPids().isEmpty());
        QVERIFY(f.serverPids().isEmpty());
        verifyNothingLeft(f);
    }

    // Another tier chosen during a launch: once that launch has ended, by failure or
    // by becoming ready, a launch of the new tier follows at once.
    void restartForAnotherTier_data()
    {
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("launch stopped, then fails") << true;
        QTest::newRow("launch reaches ready") << false;
    }
    void restartForAnotherTier()
    {
        QFETCH(bool, stopFirst);
        SupervisorFixture f;
        f.setEnvironment("VOXTYPE_DOUBLE_LOAD_SECONDS", QStringLiteral("1"));
        AppModel &model = f.model();
        model.start();
        QTRY_COMPARE_WITH_TIMEOUT(model.status(), QStringLiteral("Loading the speech model…"), kLaunchMs);
        QTRY_COMPARE_WITH_TIMEOUT(daemonEvents(f).size(), 1, kLaunchMs);  // the daemon is up and loading

        f.values.models->tier = f.values.spec.tiers.last();
        model.restartPending = true;
        if (stopFirst)
            model.stop();

        QTRY_VERIFY_WITH_TIMEOUT(daemonEvents(f).size() == 2, kLaunchMs);
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        QVERIFY(!model.restartPending);
        QVERIFY(!model.busy());
        QVERIFY(f.statuses.contains(QStringLiteral("Loading the Tiny Test model…")));
        QCOMPARE(f.statuses.last(), QStringLiteral("Ready · Control-Alt-X to dictate"));
        QCOMPARE(environmentOf(daemonEvents(f).last()).value("TARNIK_PROMPT").toString(),
                 f.values.resources + QStringLiteral("/prompts/tiny.json"));
        const QJsonArray serverArgs = [&] {
            QJsonArray last;
            for (const QJsonObject &event : f.serverEvents())
                if (event.value("event").toString() == QLatin1String("start"))
                    last = event.value("args").toArray();
            return last;
        }();
        QVERIFY(serverArgs.contains(f.values.support + QStringLiteral("/tiny.gguf")));
        // Only the new engines run.
        QVERIFY(SupervisorFixture::allGone({f.daemonPids().first(), f.serverPids().first()}, 6000));
        QVERIFY(SupervisorFixture::alive(f.daemonPids().last()));
    }

    // A launch right after a stop does not start its server while the old daemon
    // (which ignores SIGTERM and is killed after the grace period) still runs.
    void launchAfterStopWaitsForOldProcesses()
    {
        SupervisorFixture f;
        f.setEnvironment("VOXTYPE_DOUBLE_IGNORE_TERM", QStringLiteral("1"));
        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        const qint64 oldDaemon = f.daemonPids().first();

        QElapsedTimer clock;
        clock.start();
        model.stop();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(f.serverPids().size() == 2, kLaunchMs);
        const qint64 waited = clock.elapsed();
        QVERIFY2(!SupervisorFixture::alive(oldDaemon), "the new server started while the old daemon ran");
        qInfo("the new server started %lld ms after the stop (designed: at most about 3500 ms)", waited);
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
    }

    // Either engine dying while dictation is ready, with no restarts left in the
    // budget, takes everything down and says so.
    void healthCheckNoticesADeadEngine_data()
    {
        QTest::addColumn<bool>("killDaemon");
        QTest::newRow("speech engine") << true;
        QTest::newRow("completion server") << false;
    }
    void healthCheckNoticesADeadEngine()
    {
        QFETCH(bool, killDaemon);
        SupervisorTiming timing;
        timing.healthInterval = std::chrono::milliseconds(200);
        timing.restarts.budget = 0;
        SupervisorFixture f(timing);
        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        const qint64 victim = killDaemon ? f.daemonPids().first() : f.serverPids().first();
        QCOMPARE(::kill(static_cast<pid_t>(victim), SIGKILL), 0);

        QTRY_COMPARE_WITH_TIMEOUT(model.status(), QStringLiteral("An engine stopped. Open setup to restart."), 10000);
        QVERIFY(model.failed());
        verifyNothingLeft(f);
    }

    // An engine found gone while dictation runs is started again by itself, with no
    // click: the status says so meanwhile, the engine log records the exit and the
    // restart, and the pid file names the new server. A second exit within the window
    // of a budget of one stops dictation with the failed status.
    void anEngineFoundGoneIsRestarted_data()
    {
        QTest::addColumn<bool>("killDaemon");
        QTest::addColumn<bool>("killServer");
        QTest::newRow("speech engine") << true << false;
        QTest::newRow("completion server") << false << true;
        QTest::newRow("both at once") << true << true;
    }
    void anEngineFoundGoneIsRestarted()
    {
        QFETCH(bool, killDaemon);
        QFETCH(bool, killServer);
        SupervisorTiming timing;
        timing.healthInterval = std::chrono::milliseconds(200);
        timing.restarts.backoff = {std::chrono::milliseconds(300), std::chrono::milliseconds(300),
                                   std::chrono::milliseconds(300)};
        timing.restarts.budget = 1;
        SupervisorFixture f(timing);
        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        const qint64 daemon = f.daemonPids().first();
        const qint64 server = f.serverPids().first();
        if (killDaemon)
            QCOMPARE(::kill(static_cast<pid_t>(daemon), SIGKILL), 0);
        if (killServer)
            QCOMPARE(::kill(static_cast<pid_t>(server), SIGKILL), 0);

        QTRY_VERIFY_WITH_TIMEOUT(model.speechRestarting() || model.serverRestarting(), 10000);
        QVERIFY(model.ready());
        QVERIFY(!model.failed());
        QVERIFY2(model.status().contains(QLatin1String("restarting")), qPrintable(model.status()));
        if (killServer && !killDaemon)
            QVERIFY(QFileInfo::exists(f.values.runtime + QStringLiteral("/cleanup-paused")));

        QTRY_VERIFY_WITH_TIMEOUT(!model.speechRestarting() && !model.serverRestarting(), 20000);
        QVERIFY(model.ready());
        QVERIFY(!model.failed());
        QCOMPARE(model.status(), QStringLiteral("Ready · Control-Alt-X to dictate"));
        QCOMPARE(f.daemonPids().size(), killDaemon ? 2 : 1);
        QCOMPARE(f.serverPids().size(), killServer ? 2 : 1);
        QVERIFY(SupervisorFixture::alive(f.daemonPids().last()));
        QVERIFY(SupervisorFixture::alive(f.serverPids().last()));
        QVERIFY(model.engineRunning());
        QVERIFY(model.server() && model.server()->alive());
        QCOMPARE(model.server()->pid(), f.serverPids().last());
        QFile pidFile(f.values.models->pidFilePath());
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        QCOMPARE(pidFile.readAll().trimmed().toLongLong(), f.serverPids().last());
        QVERIFY(!QFileInfo::exists(f.values.runtime + QStringLiteral("/cleanup-paused")));
        QVERIFY(model.watching());

        QFile logFile(f.values.support + QStringLiteral("/engine.log"));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(logFile.readAll());
        if (killDaemon) {
            QVERIFY2(log.contains(QStringLiteral("VoxType (pid %1) was ended by signal 9").arg(daemon)), qPrintable(log));
            QVERIFY(log.contains(QStringLiteral("VoxType restarted (pid %1).").arg(f.daemonPids().last())));
        }
        if (killServer) {
            QVERIFY2(log.contains(QStringLiteral("The completion server (pid %1) was ended by signal 9").arg(server)),
                     qPrintable(log));
            QVERIFY(log.contains(QStringLiteral("The completion server restarted (pid %1).").arg(f.serverPids().last())));
        }

        // The same engine again within the window: past the budget of one.
        const qint64 second = killDaemon ? f.daemonPids().last() : f.serverPids().last();
        QCOMPARE(::kill(static_cast<pid_t>(second), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(model.status(), QStringLiteral("An engine stopped. Open setup to restart."), 10000);
        QVERIFY(model.failed());
        verifyNothingLeft(f);
    }

    // A stop while a restart waits for its pause: nothing is started afterwards.
    void stopDuringARestartStartsNothing()
    {
        SupervisorTiming timing;
        timing.healthInterval = std::chrono::milliseconds(200);
        timing.restarts.backoff = {std::chrono::milliseconds(1500), std::chrono::milliseconds(1500),
                                   std::chrono::milliseconds(1500)};
        SupervisorFixture f(timing);
        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        QCOMPARE(::kill(static_cast<pid_t>(f.daemonPids().first()), SIGKILL), 0);
        QCOMPARE(::kill(static_cast<pid_t>(f.serverPids().first()), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(model.speechRestarting() && model.serverRestarting(), 10000);
        model.stop();
        QVERIFY(!model.speechRestarting());
        QVERIFY(!model.serverRestarting());
        QTest::qWait(2500);
        QCOMPARE(f.daemonPids().size(), 1);
        QCOMPARE(f.serverPids().size(), 1);
        verifyNothingLeft(f);
    }

    // A launch waiting for its server to load never resumes after a quit, so the quit
    // must end that server itself.
    void quitWhileTheServerLoadsLeavesNoServer()
    {
        SupervisorFixture f;
        f.setServerControl({{"loadSeconds", 600}});
        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.status().startsWith(QStringLiteral("Loading the ")) &&
                                     f.serverPids().size() == 1,
                                 kLaunchMs);
        const QList<qint64> pids = f.serverPids();
        model.stopForQuit();
        QVERIFY(SupervisorFixture::allGone(pids, 1000));
        QVERIFY(!QFile::exists(f.values.models->pidFilePath()));
    }

    // Quitting kills a daemon that ignores SIGTERM within the grace period and leaves nothing.
    void stopForQuitKillsWhatRemains()
    {
        SupervisorFixture f;
        f.setEnvironment("VOXTYPE_DOUBLE_IGNORE_TERM", QStringLiteral("1"));
        f.setServerControl({{"ignoreTerm", true}});
        AppModel &model = f.model();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        const QList<qint64> pids = f.daemonPids() + f.serverPids();
        QCOMPARE(pids.size(), 2);

        QElapsedTimer clock;
        clock.start();
        model.stopForQuit();
        const qint64 blocked = clock.elapsed();
        qInfo("stopForQuit blocked for %lld ms (designed: about 3000 ms)", blocked);
        QVERIFY(model.ending().isEmpty());
        QVERIFY(SupervisorFixture::allGone(pids, 1000));
        // The daemon saw the polite request before the kill.
        bool termSeen = false;
        for (const QJsonObject &event : f.voxtypeEvents())
            termSeen = termSeen || event.value("event").toString() == QLatin1String("term");
        QVERIFY(termSeen);
    }
};

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
