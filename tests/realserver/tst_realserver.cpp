// The completion server's life cycle against the real llama-server with a tiny
// random-weight model: the supervisor's launch to ready with the real warm-up, a
// dictation whose answer (the model's gibberish) the guards refuse, what an earlier
// launch left running (adopted, replaced, or ended as stale), the key that keeps
// the server to this user, and stop and quit leaving no server. The speech side is
// the engine double; the server runs on a free loopback port.

#include "drillhelpers.h"
#include "realserverfiles.h"
#include "../support/llamacommandline.h"

#include "store/modelstore.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <csignal>
#include <sys/stat.h>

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

// One request to the server with the given Authorization header (none when
// empty): the HTTP status, or -1 when there was no answer within 10 seconds.
int statusOf(const SupervisorFixture &f, const QByteArray &method, const QString &path,
             const QByteArray &authorization)
{
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(f.values.endpoint + path));
    QByteArray body;
    if (method == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        body = R"({"prompt":"hello","n_predict":1})";
    }
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    reply->abort();
    reply->deleteLater();
    return status.isValid() ? status.toInt() : -1;
}

QByteArray commandLineOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

    // The server answers only this user: what it serves asks for the key in the
    // private key file, which never shows on its command line; the open health probe
    // is all another account gets. The quit removes the key.
    void keepsTheServerPrivate()
    {
        SupervisorFixture f;
        useRealServer(f);
        ServerReaper reaper;
        const QString keyFile = f.values.runtime + QStringLiteral("/llama-key");
        {
            TarnikRun run(f);
            run.launch();
            QVERIFY2(run.model().ready(), qPrintable(run.model().status() + '\n' + engineLog(f)));
            const qint64 server = run.model().server()->pid();
            reaper.pids << server;

            struct stat info {};
            QCOMPARE(::lstat(QFile::encodeName(keyFile).constData(), &info), 0);
            QCOMPARE(info.st_mode & 07777, mode_t(0600));
            QFile file(keyFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray key = file.readAll().trimmed();
            QCOMPARE(key.size(), 64);
            const QByteArray commandLine = commandLineOf(server);
            QVERIFY(commandLine.contains(QByteArray("--api-key-file") + '\0' + QFile::encodeName(keyFile) + '\0'));
            QVERIFY(!commandLine.contains(key));
            QVERIFY(!engineLog(f).contains(QString::fromLatin1(key)));

            const QByteArray bearer = "Bearer " + key;
            QCOMPARE(statusOf(f, "GET", QStringLiteral("/health"), QByteArray()), 200);
            QCOMPARE(statusOf(f, "GET", QStringLiteral("/props"), QByteArray()), 401);
            QCOMPARE(statusOf(f, "POST", QStringLiteral("/completion"), QByteArray()), 401);
            QCOMPARE(statusOf(f, "POST", QStringLiteral("/completion"), "Bearer " + QByteArray(64, 'a')), 401);
            QCOMPARE(statusOf(f, "GET", QStringLiteral("/props"), bearer), 200);
            QCOMPARE(statusOf(f, "POST", QStringLiteral("/completion"), bearer), 200);
        }
        QVERIFY(!QFileInfo::exists(keyFile));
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
        // Ours and serving the model, but open to every account: never kept.
        QTest::newRow("the same model, started without a key") << "keyless" << false << true;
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
        QProcess keyless;

        qint64 earlier = 0;
        if (left == QLatin1String("same model")) {
            earlier = leaveServerRunning(f, RealServer::binary(), 0);
        } else if (left == QLatin1String("keyless")) {
            const quint16 port = static_cast<quint16>(QUrl(f.values.endpoint).port());
            keyless.setProgram(RealServer::binary());
            keyless.setArguments(TestLoopback::llamaServerArguments(f.values.support + QStringLiteral("/big.gguf"), port));
            keyless.setStandardOutputFile(QProcess::nullDevice());
            keyless.setStandardErrorFile(QProcess::nullDevice());
            keyless.start();
            QVERIFY(keyless.waitForStarted(5000));
            earlier = keyless.processId();
            QTRY_COMPARE_WITH_TIMEOUT(statusOf(f, "GET", QStringLiteral("/health"), QByteArray()), 200, 60000);
            QCOMPARE(statusOf(f, "GET", QStringLiteral("/props"), QByteArray()), 200);
            QVERIFY(QDir().mkpath(f.values.runtime));
            QVERIFY(writeAll(pidFile(f), QByteArray::number(earlier)));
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

        // The server in use is private, whatever was there before.
        QCOMPARE(statusOf(f, "GET", QStringLiteral("/props"), QByteArray()), 401);

        for (QProcess *process : {&unrelated, &keyless}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestRealServer)
#include "tst_realserver.moc"
