// The completion server's life cycle against the real llama-server with a tiny
// random-weight model: the supervisor's launch to ready with the real warm-up, a
// dictation whose answer (the model's gibberish) the guards refuse, what an earlier
// launch left running (adopted, replaced, or ended as stale), and stop and quit
// leaving no server. The speech side is the engine double; the server runs on a
// free loopback port.

#include "drillhelpers.h"
#include "realserverfiles.h"

#include "store/modelstore.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <csignal>

using namespace Drills;

namespace {

bool listening(const SupervisorFixture &f)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(QUrl(f.values.endpoint).port()));
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return connected;
}

// The real server and the tiny model in the fixture's installation: the server
// through its variable, every tier served by a copy of the model.
void useRealServer(SupervisorFixture &f)
{
    f.setEnvironment("TARNIK_LLAMA_SERVER", RealServer::binary());
    const QString catalogue = f.values.resources + QStringLiteral("/models.json");
    if (!RealServer::serveEveryTier(catalogue, f.values.support, RealServer::modelBytes()))
        qFatal("cannot put the tiny model in place");
    f.values.spec = ModelSpec::load(catalogue);
    for (const char *name : {"/prompts/big.json", "/prompts/tiny.json"}) {
        if (!RealServer::endAnswersAfterSixWords(f.values.resources + QLatin1String(name)))
            qFatal("cannot extend the request template %s", name);
    }
}

// A server started as an earlier Tarnik launch starts it (command line, pid file),
// from `binary` for the tier `tierIndex`, and then left running as a killed Tarnik
// leaves it. Returns its process id, or 0.
qint64 leaveServerRunning(SupervisorFixture &f, const QString &binary, int tierIndex)
{
    ModelStore earlier(f.values.spec.whisper, f.values.spec.tiers.at(tierIndex), f.values.support, f.values.resources,
                       f.values.endpoint);
    earlier.probePause = std::chrono::milliseconds(50);
    try {
        const LlamaServer server = QCoro::waitFor(earlier.startServer(binary, nullptr));
        return server.pid();
    } catch (const std::exception &error) {
        qWarning("the earlier server did not start: %s", error.what());
        return 0;
    }
}

// Ends the servers a test left (only processes this test started), so none
// outlives it when a check fails half-way.
struct ServerReaper {
    QList<qint64> pids;
    ~ServerReaper()
    {
        for (qint64 pid : std::as_const(pids)) {
            if (SupervisorFixture::alive(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        SupervisorFixture::allGone(pids, 5000);
    }
};

} // namespace

class TestRealServer final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_REAL_SERVER(); }

    // Start to ready with the real load and warm-up, one dictation whose cleanup the
    // guards refuse, and a quit that leaves nothing listening.
    void launchDictateAndQuit()
    {
        SupervisorFixture f;
        useRealServer(f);
        QVERIFY2(installScrivel(f), "build scrivel first");
        ServerReaper reaper;
        qint64 server = 0;
        {
            TarnikRun run(f);
            run.launch();
            QVERIFY2(run.model().ready(), qPrintable(run.model().status() + '\n' + engineLog(f)));
            QVERIFY(run.statuses.contains(QStringLiteral("Loading the Big Test model…")));
            QCOMPARE(run.model().server()->kind(), LlamaServer::Kind::Spawned);
            server = run.model().server()->pid();
            reaper.pids << server;
            QCOMPARE(recordedPid(f), server);
            QCOMPARE(RealServer::executableOf(server), QFileInfo(RealServer::binary()).canonicalFilePath());
            // The report names the engine and its own account of its version.
            QVERIFY2(engineLog(f).contains(QStringLiteral("\nllama-server: %1 (version: ").arg(RealServer::binary())),
                     qPrintable(engineLog(f)));
            // Served as started: the exact model path is what the next launch compares.
            const std::optional<QString> served = QCoro::waitFor(f.values.models->servedModel());
            QCOMPARE(served, f.values.support + QStringLiteral("/big.gguf"));

            // The random model's answer is nothing the speaker said: the transcript is typed.
            const QString said = QStringLiteral("please send the quarterly report to anna before friday");
            QVERIFY(queueTranscript(f, QStringLiteral("01"), said));
            QCOMPARE(dictate(f, run.model()), said);
            QVERIFY2(engineLog(f).contains(QStringLiteral("Scrivel: output had ")), qPrintable(engineLog(f)));
            QVERIFY(run.model().ready());
            QVERIFY(SupervisorFixture::alive(server));
        }
        // The quit: the server ends on signal 15, its record goes, the port falls silent.
        QVERIFY2(SupervisorFixture::allGone({server}, 5000), "the completion server outlived the quit");
        QVERIFY(!QFileInfo::exists(pidFile(f)));
        QVERIFY(!listening(f));
    }

    // Stop (the Stop of the setup window, not a quit) also takes the real server down,
    // and the next Start brings up a fresh one.
    void stopThenStartAgain()
    {
        SupervisorFixture f;
        useRealServer(f);
        ServerReaper reaper;
        TarnikRun run(f);
        run.launch();
        QVERIFY2(run.model().ready(), qPrintable(run.model().status()));
        const qint64 first = run.model().server()->pid();
        reaper.pids << first;

        run.model().stop();
        QVERIFY2(SupervisorFixture::allGone({first}, 5000), "the completion server outlived the stop");
        QVERIFY(!QFileInfo::exists(pidFile(f)));
        QTRY_VERIFY_WITH_TIMEOUT(!listening(f), 5000);

        run.launch();
        QVERIFY2(run.model().ready(), qPrintable(run.model().status()));
        const qint64 second = run.model().server()->pid();
        reaper.pids << second;
        QVERIFY(second != first);
        QCOMPARE(recordedPid(f), second);
    }

    // What the launch finds from an earlier one, and what it does about it.
    void earlierServer_data()
    {
        QTest::addColumn<QString>("left");      // what an earlier launch left behind
        QTest::addColumn<bool>("adopted");      // the same process serves on
        QTest::addColumn<bool>("ended");        // that process was ended (and logged)
        QTest::newRow("the same model, after a crash") << "same model" << true << false;
        QTest::newRow("another model") << "other model" << false << true;
        QTest::newRow("an older copy of the server") << "older copy" << false << true;
        QTest::newRow("a pid file of an ended server") << "ended" << false << false;
        QTest::newRow("a pid file of an unrelated program") << "unrelated" << false << false;
    }
    void earlierServer()
    {
        QFETCH(QString, left);
        QFETCH(bool, adopted);
        QFETCH(bool, ended);
        SupervisorFixture f;
        useRealServer(f);
        ServerReaper reaper;
        QProcess unrelated;

        qint64 earlier = 0;
        if (left == QLatin1String("same model")) {
            earlier = leaveServerRunning(f, RealServer::binary(), 0);
        } else if (left == QLatin1String("other model")) {
            earlier = leaveServerRunning(f, RealServer::binary(), 1);
        } else if (left == QLatin1String("older copy")) {
            // An update replaced the executable; the old one still serves from its old place.
            const QString old = f.work() + QStringLiteral("/old/llama-server");
            QVERIFY(QDir().mkpath(f.work() + QStringLiteral("/old")));
            QVERIFY(QFile::copy(RealServer::binary(), old));
            QVERIFY(QFile::setPermissions(old, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            earlier = leaveServerRunning(f, old, 0);
        } else if (left == QLatin1String("ended")) {
            earlier = leaveServerRunning(f, RealServer::binary(), 0);
            QVERIFY(earlier > 0);
            ::kill(static_cast<pid_t>(earlier), SIGKILL);
            QVERIFY(SupervisorFixture::allGone({earlier}, 5000));
        } else if (left == QLatin1String("unrelated")) {
            unrelated.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY(unrelated.waitForStarted(5000));
            earlier = unrelated.processId();
            QVERIFY(QDir().mkpath(f.values.runtime));
            QVERIFY(writeAll(pidFile(f), QByteArray::number(earlier)));
        }
        QVERIFY(earlier > 0);
        reaper.pids << earlier;
        QCOMPARE(recordedPid(f), earlier);

        TarnikRun run(f);
        run.launch();
        QVERIFY2(run.model().ready(), qPrintable(run.model().status() + '\n' + engineLog(f)));
        const qint64 serving = run.model().server()->pid();
        reaper.pids << serving;
        QCOMPARE(serving == earlier, adopted);
        QCOMPARE(run.model().server()->kind(), adopted ? LlamaServer::Kind::Adopted : LlamaServer::Kind::Spawned);
        QCOMPARE(recordedPid(f), serving);
        QCOMPARE(engineLog(f).contains(
                     QStringLiteral("Stopping the engine an earlier Tarnik launch left running (pid %1).").arg(earlier)),
                 ended);
        if (ended)
            QVERIFY2(SupervisorFixture::allGone({earlier}, 5000), "the earlier server was not ended");
        if (left == QLatin1String("unrelated"))
            QCOMPARE(unrelated.state(), QProcess::Running);
        const std::optional<QString> served = QCoro::waitFor(f.values.models->servedModel());
        QCOMPARE(served, f.values.support + QStringLiteral("/big.gguf"));

        if (unrelated.state() != QProcess::NotRunning) {
            unrelated.kill();
            unrelated.waitForFinished(5000);
        }
    }
};

QTEST_GUILESS_MAIN(TestRealServer)
#include "tst_realserver.moc"
