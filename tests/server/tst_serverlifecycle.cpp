// The completion server's life cycle against the double run as a real process:
// starting a server private to its key, adopting an earlier launch's server only
// when it keeps that privacy and holds the port, replacing it otherwise, refusing a
// foreign listener, never signalling an unrelated process, and stopping with the
// kill after the grace period.

#include "storefixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A foreign program's HTTP listener, inside this test process: every request gets 404.
class HttpStub final : public QObject {
public:
    explicit HttpStub(quint16 port)
    {
        m_server.listen(QHostAddress::LocalHost, port);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool listening() const { return m_server.isListening(); }

private:
    QTcpServer m_server;
};

// A program that has nothing to do with servers and ends on signal 15, so that
// "still running" proves it was never signalled.
class Sleeper final {
public:
    void start()
    {
        m_process.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        if (m_process.waitForStarted(5000))
            ServerDouble::track(static_cast<pid_t>(m_process.processId()));
    }
    ~Sleeper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

// A copy of the double at another path, under the given name.
QString copyOfDouble(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile::copy(ServerDouble::binary(), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QByteArray pidText(const QProcess &process)
{
    return QByteArray::number(process.processId());
}

QString portInUse(quint16 port)
{
    return QStringLiteral("Port %1 is already in use by something other than Tarnik's engine. "
                          "Quit that listener and retry.")
        .arg(port);
}

// What an earlier launch left in the key file for the server it started.
const QByteArray earlierKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

QString stoppingLine(qint64 pid)
{
    return QStringLiteral("Stopping the engine an earlier Tarnik launch left running (pid %1).\n").arg(pid);
}

} // namespace

class TestServerLifecycle final : public QObject {
    Q_OBJECT
private slots:
    void refusesABadAddress_data();
    void refusesABadAddress();
    void startsAServer_data();
    void startsAServer();
    void adoptsAnEarlierServer();
    void neverAdoptsAServerWithoutTheKey_data();
    void neverAdoptsAServerWithoutTheKey();
    void adoptsThroughALinkedPath_data();
    void adoptsThroughALinkedPath();
    void leavesAnAdoptedServerThatNeverLoads();
    void replacesAnEarlierServer_data();
    void replacesAnEarlierServer();
    void leavesForeignProcessesAlone_data();
    void leavesForeignProcessesAlone();
    void reportsALaunchFailure();
    void killsAServerIgnoringTermAfterStop_data();
    void killsAServerIgnoringTermAfterStop();
    void stopAfterExitOnlyRemovesThePidFile();
    void readsThePidFileTolerantly_data();
    void readsThePidFileTolerantly();
    void cleanupTestCase();

private:
    // Verifies the store started exactly one double with the twenty arguments and
    // the key file, which holds a fresh private key.
    static void checkSpawned(StoreFixture &fixture, const LlamaServer &server);
};

void TestServerLifecycle::checkSpawned(StoreFixture &fixture, const LlamaServer &server)
{
    QCOMPARE(server.kind(), LlamaServer::Kind::Spawned);
    QVERIFY(server.alive());
    QCOMPARE(fixture.pidFileText(), QByteArray::number(server.pid()));
    const QList<QJsonObject> starts = fixture.spawned().events(QStringLiteral("start"));
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts.first().value("pid").toInteger(), server.pid());
    QCOMPARE(starts.first().value("args").toArray(),
             QJsonArray::fromStringList(
                 ServerDouble::arguments(fixture.modelPath(), fixture.port(), fixture.keyFilePath())));
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(fixture.keyFilePath()).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QFile keyFile(fixture.keyFilePath());
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const QByteArray key = keyFile.readAll();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}\\n$")).match(QString::fromLatin1(key)).hasMatch(),
             key.constData());
    QVERIFY(key != earlierKey + '\n');
    // Every request of the store carried it.
    for (const QJsonObject &request : fixture.spawned().events(QStringLiteral("request")))
        QVERIFY2(request.value("keyed").toBool(), qPrintable(request.value("path").toString()));
    // The key itself is in no log.
    QVERIFY(!fixture.logText().contains(QString::fromLatin1(key.trimmed())));
    // The server's own output goes to the engine log.
    QTRY_VERIFY_WITH_TIMEOUT(
        fixture.logText().contains(QStringLiteral("listening on http://127.0.0.1:%1").arg(fixture.port())), 5000);
}

void TestServerLifecycle::refusesABadAddress_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("no port") << "http://127.0.0.1";
    QTest::newRow("port out of range") << "http://127.0.0.1:99999";
    QTest::newRow("no host") << "http://:11439";
    QTest::newRow("not an address") << "engine";
}

void TestServerLifecycle::refusesABadAddress()
{
    QFETCH(QString, endpoint);
    StoreFixture fixture;
    fixture.store().endpoint = endpoint;
    const auto outcome = run(fixture.store().startServer(fixture.binary(), fixture.log));
    QCOMPARE(outcome.modelError, QStringLiteral("Bad engine address %1.").arg(endpoint));
    QVERIFY(fixture.spawned().events(QStringLiteral("start")).isEmpty());
}

void TestServerLifecycle::startsAServer_data()
{
    QTest::addColumn<QString>("record");
    QTest::newRow("no pid file") << "none";
    QTest::newRow("pid file not a number") << "text";
    QTest::newRow("pid file of an ended process") << "ended";
    QTest::newRow("pid file of an unrelated process") << "unrelated";
}

void TestServerLifecycle::startsAServer()
{
    QFETCH(QString, record);
    StoreFixture fixture;
    Sleeper sleeper;
    if (record == "text") {
        fixture.writePidFile("llama");
    } else if (record == "ended") {
        QProcess ended;
        ended.start(QStringLiteral("/bin/true"));
        QVERIFY(ended.waitForFinished(5000));
        fixture.writePidFile(pidText(ended));
    } else if (record == "unrelated") {
        sleeper.start();
        fixture.writePidFile(pidText(sleeper.process()));
    }

    const auto outcome = run(fixture.store().startServer(fixture.binary(), fixture.log));
    QVERIFY2(outcome.value, qPrintable(outcome.modelError.value_or(outcome.otherError.value_or(QString()))));
    const LlamaServer server = *outcome.value;
    checkSpawned(fixture, server);
    QVERIFY(!fixture.logText().contains(QStringLiteral("Stopping the engine")));
    if (record == "unrelated")
        QCOMPARE(sleeper.process().state(), QProcess::Running);

    fixture.store().stopServer(server);
    QCOMPARE(fixture.pidFileText(), std::nullopt);
    QVERIFY(!QFileInfo::exists(fixture.keyFilePath()));
    QTRY_VERIFY_WITH_TIMEOUT(!server.alive(), 10000);
    QCOMPARE(fixture.spawned().events(QStringLiteral("term")).size(), 1);
}

void TestServerLifecycle::adoptsAnEarlierServer()
{
    StoreFixture fixture;
    ServerDouble earlier(fixture.port());
    fixture.writeKeyFile(earlierKey);
    QProcess &process = earlier.start(fixture.earlierArguments(fixture.modelPath()));
    QVERIFY(earlier.waitForPort());
    fixture.writePidFile(pidText(process) + '\n');

    const auto outcome = run(fixture.store().startServer(fixture.binary(), fixture.log));
    QVERIFY2(outcome.value, qPrintable(outcome.modelError.value_or(outcome.otherError.value_or(QString()))));
    QCOMPARE(outcome.value->kind(), LlamaServer::Kind::Adopted);
    QCOMPARE(outcome.value->pid(), process.processId());
    QVERIFY(outcome.value->alive());
    QVERIFY(fixture.spawned().events(QStringLiteral("start")).isEmpty());
    QCOMPARE(fixture.pidFileText(), pidText(process) + '\n');
    QVERIFY(earlier.events(QStringLiteral("term")).isEmpty());
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(!fixture.logText().contains(QStringLiteral("Stopping the engine")));
    // The key it was started with stays in use, and goes when the server is stopped.
    const QList<QJsonObject> requests = earlier.events(QStringLiteral("request"));
    QVERIFY(std::any_of(requests.cbegin(), requests.cend(),
                        [](const QJsonObject &request) { return request.value("path") == "/props"
                                                                && request.value("keyed").toBool(); }));
    QCOMPARE(run(fixture.store().servedModel()).value, std::optional<std::optional<QString>>(fixture.modelPath()));
    fixture.store().stopServer(*outcome.value);
    QVERIFY(!QFileInfo::exists(fixture.keyFilePath()));
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 10000);
}

void TestServerLifecycle::neverAdoptsAServerWithoutTheKey_data()
{
    QTest::addColumn<QString>("started");   // what the earlier server was started with
    QTest::addColumn<QString>("keyFile");   // what the store's key file holds now
    QTest::newRow("no key at all") << "none" << "earlier";
    QTest::newRow("another key") << "other" << "earlier";
    QTest::newRow("our key, but the key file is gone") << "earlier" << "missing";
    QTest::newRow("our key, but the key file is empty") << "earlier" << "empty";
}

// Ours by its executable, its listener and its model, but without the privacy of
// the key file: such a server answers other accounts, so it is replaced by one
// with a fresh key.
void TestServerLifecycle::neverAdoptsAServerWithoutTheKey()
{
    QFETCH(QString, started);
    QFETCH(QString, keyFile);
    StoreFixture fixture;
    ServerDouble earlier(fixture.port());
    QStringList arguments = ServerDouble::arguments(fixture.modelPath(), fixture.port());
    if (started == "other") {
        earlier.writeKey("another-key");
        arguments = ServerDouble::arguments(fixture.modelPath(), fixture.port(), earlier.keyPath());
    } else if (started == "earlier") {
        fixture.writeKeyFile(earlierKey);
        arguments = fixture.earlierArguments(fixture.modelPath());
    }
    QProcess &process = earlier.start(arguments);
    QVERIFY(earlier.waitForPort());
    const qint64 earlierPid = process.processId();
    fixture.writePidFile(pidText(process));
    if (keyFile == "earlier")
        fixture.writeKeyFile(earlierKey);
    else if (keyFile == "missing")
        QVERIFY(QFile::remove(fixture.keyFilePath()));
    else if (keyFile == "empty")
        fixture.writeKeyFile(QByteArray());

    const auto outcome = run(fixture.store().startServer(fixture.binary(), fixture.log));
    QVERIFY2(outcome.value, qPrintable(outcome.modelError.value_or(outcome.otherError.value_or(QString()))));
    const LlamaServer server = *outcome.value;
    QVERIFY(server.pid() != earlierPid);
    checkSpawned(fixture, server);
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 10000);
    QCOMPARE(earlier.events(QStringLiteral("term")).size(), 1);
    QVERIFY2(fixture.logText().startsWith(stoppingLine(earlierPid)), qPrintable(fixture.logText()));

    fixture.store().stopServer(server);
    QTRY_VERIFY_WITH_TIMEOUT(!server.alive(), 10000);
}

void TestServerLifecycle::adoptsThroughALinkedPath_data()
{
    QTest::addColumn<bool>("startedThroughLink");
    QTest::newRow("started through the link") << true;
    QTest::newRow("started from the file the link leads to") << false;
}

// Packages install llama-server as a link on PATH, and that link is what the lookup
// finds; a running server's executable is always the file the link leads to. Both
// are the same engine: adopted, not replaced.
void TestServerLifecycle::adoptsThroughALinkedPath()
{
    QFETCH(bool, startedThroughLink);
    StoreFixture fixture;
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("llama-server"));
    QVERIFY(QFile::link(fixture.binary(), link));
    ServerDouble earlier(fixture.port());
    if (startedThroughLink)
        earlier.setProgram(link);
    fixture.writeKeyFile(earlierKey);
    QProcess &process = earlier.start(fixture.earlierArguments(fixture.modelPath()));
    QVERIFY(earlier.waitForPort());
    fixture.writePidFile(pidText(process));

    QVERIFY(fixture.store().leftoverServer(link).has_value());
    QCOMPARE(fixture.store().staleServer(link), std::nullopt);
    const auto outcome = run(fixture.store().startServer(link, fixture.log));
    QVERIFY2(outcome.value, qPrintable(outcome.modelError.value_or(outcome.otherError.value_or(QString()))));
    QCOMPARE(outcome.value->kind(), LlamaServer::Kind::Adopted);
    QCOMPARE(outcome.value->pid(), process.processId());
    QVERIFY(earlier.events(QStringLiteral("term")).isEmpty());
    QVERIFY(!fixture.logText().contains(QStringLiteral("Stopping the engine")));
}

void TestServerLifecycle::leavesAnAdoptedServerThatNeverLoads()
{
    StoreFixture fixture;
    fixture.store().loadProbes = 3;
    fixture.store().probePause = std::chrono::milliseconds(50);
    ServerDouble earlier(fixture.port());
    earlier.setControl({{"healthStatus", 500}});
    fixture.writeKeyFile(earlierKey);
    QProcess &process = earlier.start(fixture.earlierArguments(fixture.modelPath()));
    QVERIFY(earlier.waitForPort());
    fixture.writePidFile(pidText(process));

    const auto outcome = run(fixture.store().startServer(fixture.binary(), fixture.log));
    QCOMPARE(outcome.modelError, QStringLiteral("The Qwen2.5 0.5B model did not load within three minutes."));
    QVERIFY(fixture.spawned().events(QStringLiteral("start")).isEmpty());
    QCOMPARE(fixture.pidFileText(), pidText(process));
    QTest::qWait(200);
    QVERIFY(earlier.events(QStringLiteral("term")).isEmpty());
    QCOMPARE(process.state(), QProcess::Running);
}

void TestServerLifecycle::replacesAnEarlierServer_data()
{
    QTest::addColumn<bool>("copy");          // runs from another copy of the executable
    QTest::addColumn<bool>("otherModel");
    QTest::addColumn<QJsonObject>("control");
    QTest::newRow("serving another model") << false << true << QJsonObject();
    QTest::newRow("not reporting its model") << false << false << QJsonObject{{"omitModelPath", true}};
    QTest::newRow("reporting a number as its model") << false << false << QJsonObject{{"modelPath", 7}};
    QTest::newRow("running another copy of the executable") << true << false << QJsonObject();
    QTest::newRow("serving another model, ignoring signal 15")
        << false << true << QJsonObject{{"ignoreTerm", true}};
}

void TestServerLifecycle::replacesAnEarlierServer()
{
    QFETCH(bool, copy);
    QFETCH(bool, otherModel);
    QFETCH(QJsonObject, control);
    const bool ignoresTerm = control.value("ignoreTerm").toBool();
    StoreFixture fixture;
    QTemporaryDir copies;
    ServerDouble earlier(fixture.port());
    if (copy)
        earlier.setProgram(copyOfDouble(copies, QStringLiteral("llama-server")));
    earlier.setControl(control);
    const QString model = otherModel ? QStringLiteral("/elsewhere/old.gguf") : fixture.modelPath();
    fixture.writeKeyFile(earlierKey);
    QProcess &process = earlier.start(fixture.earlierArguments(model));
    QVERIFY(earlier.waitForPort());
    const qint64 earlierPid = process.processId();
    fixture.writePidFile(QByteArray::number(earlierPid));

    QElapsedTimer clock;
    clock.start();
    qint64 endedAfter = -1;
    connect(&process, &QProcess::finished, this, [&] { endedAfter = clock.elapsed(); });
    const auto outcome = run(fixture.store().startServer(fixture.binary(), fixture.log));
    QVERIFY2(outcome.value, qPrintable(outcome.modelError.value_or(outcome.otherError.value_or(QString()))));
    const LlamaServer server = *outcome.value;
    QVERIFY(server.pid() != earlierPid);
    checkSpawned(fixture, server);

    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 10000);
    QCOMPARE(earlier.events(QStringLiteral("term")).size(), 1);
    if (ignoresTerm) {
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        // Killed only after about four seconds of waiting for it to end by itself.
        QVERIFY2(endedAfter >= 3500, qPrintable(QString::number(endedAfter)));
    } else {
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
    QVERIFY(fixture.logText().startsWith(stoppingLine(earlierPid)));

    fixture.store().stopServer(server);
    QTRY_VERIFY_WITH_TIMEOUT(!server.alive(), 10000);
}

void TestServerLifecycle::leavesForeignProcessesAlone_data()
{
    QTest::addColumn<QString>("listener");   // on the port: "stub" of this test, or "program"
    QTest::addColumn<QString>("record");     // what the pid file names
    QTest::newRow("a listener, nothing recorded") << "stub" << "none";
    QTest::newRow("a listener, its own id recorded") << "stub" << "self";
    QTest::newRow("a listener, an unrelated program recorded") << "stub" << "sleeper";
    QTest::newRow("a listener, a llama-server elsewhere recorded") << "stub" << "elsewhere";
    QTest::newRow("another program serving, recorded") << "program" << "program";
    // Another program that serves this model and even knows the key holds the
    // port, while the pid file names a server of this executable that listens
    // elsewhere: neither is the engine on the port to adopt or to end.
    QTest::newRow("another program serving, our engine elsewhere recorded") << "program" << "ours elsewhere";
}

void TestServerLifecycle::leavesForeignProcessesAlone()
{
    QFETCH(QString, listener);
    QFETCH(QString, record);
    StoreFixture fixture;
    QTemporaryDir copies;
    std::unique_ptr<HttpStub> stub;
    ServerDouble program(fixture.port());
    ServerDouble elsewhere;
    Sleeper sleeper;

    if (listener == "stub") {
        stub = std::make_unique<HttpStub>(fixture.port());
        QVERIFY(stub->listening());
    } else {
        // The same HTTP answers, the current model and the key, but another program.
        program.setProgram(copyOfDouble(copies, QStringLiteral("other-server")));
        fixture.writeKeyFile(earlierKey);
        program.start(fixture.earlierArguments(fixture.modelPath()));
        QVERIFY(program.waitForPort());
    }
    if (record == "self") {
        fixture.writePidFile(QByteArray::number(::getpid()));
    } else if (record == "sleeper") {
        sleeper.start();
        fixture.writePidFile(pidText(sleeper.process()));
    } else if (record == "elsewhere") {
        // Named llama-server, but another executable that listens on another port.
        elsewhere.setProgram(copyOfDouble(copies, QStringLiteral("llama-server")));
        elsewhere.start();
        QVERIFY(elsewhere.waitForPort());
        fixture.writePidFile(pidText(elsewhere.process()));
    } else if (record == "ours elsewhere") {
        elsewhere.start();
        QVERIFY(elsewhere.waitForPort());
        fixture.writePidFile(pidText(elsewhere.process()));
    } else if (record == "program") {
        fixture.writePidFile(pidText(program.process()));
    }
    QCOMPARE(fixture.store().leftoverServer(fixture.binary()).has_value(), false);
    QCOMPARE(fixture.store().staleServer(fixture.binary()), std::nullopt);
    const std::optional<QByteArray> recorded = fixture.pidFileText();

    const auto outcome = run(fixture.store().startServer(fixture.binary(), fixture.log));
    QCOMPARE(outcome.modelError, portInUse(fixture.port()));
    QVERIFY(fixture.spawned().events(QStringLiteral("start")).isEmpty());
    QCOMPARE(fixture.pidFileText(), recorded);
    QVERIFY(!fixture.logText().contains(QStringLiteral("Stopping the engine")));

    QTest::qWait(200);
    if (record == "sleeper")
        QCOMPARE(sleeper.process().state(), QProcess::Running);
    if (record == "elsewhere" || record == "ours elsewhere") {
        QCOMPARE(elsewhere.process().state(), QProcess::Running);
        QVERIFY(elsewhere.events(QStringLiteral("term")).isEmpty());
    }
    if (listener == "program") {
        QCOMPARE(program.process().state(), QProcess::Running);
        QVERIFY(program.events(QStringLiteral("term")).isEmpty());
    }
}

void TestServerLifecycle::reportsALaunchFailure()
{
    StoreFixture fixture;
    const QString missing = fixture.resources() + QStringLiteral("/llama/llama-server");
    const auto outcome = run(fixture.store().startServer(missing, fixture.log));
    QVERIFY(outcome.otherError);
    QVERIFY2(outcome.otherError->contains(missing), qPrintable(*outcome.otherError));
    QCOMPARE(fixture.pidFileText(), std::nullopt);
}

void TestServerLifecycle::killsAServerIgnoringTermAfterStop_data()
{
    QTest::addColumn<bool>("adopted");
    QTest::newRow("spawned") << false;
    QTest::newRow("adopted") << true;
}

void TestServerLifecycle::killsAServerIgnoringTermAfterStop()
{
    QFETCH(bool, adopted);
    StoreFixture fixture;
    ServerDouble earlier(fixture.port());
    ServerDouble &events = adopted ? earlier : fixture.spawned();
    events.setControl({{"ignoreTerm", true}});
    if (adopted) {
        fixture.writeKeyFile(earlierKey);
        earlier.start(fixture.earlierArguments(fixture.modelPath()));
        QVERIFY(earlier.waitForPort());
        fixture.writePidFile(pidText(earlier.process()));
    }
    const auto outcome = run(fixture.store().startServer(fixture.binary(), fixture.log));
    QVERIFY2(outcome.value, qPrintable(outcome.modelError.value_or(outcome.otherError.value_or(QString()))));
    const LlamaServer server = *outcome.value;
    QCOMPARE(server.kind(), adopted ? LlamaServer::Kind::Adopted : LlamaServer::Kind::Spawned);

    QElapsedTimer clock;
    clock.start();
    fixture.store().stopServer(server);
    QCOMPARE(fixture.pidFileText(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(events.events(QStringLiteral("term")).size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!server.alive(), 20000);
    // The kill waits out the three-second grace period.
    QVERIFY2(clock.elapsed() >= 2900, qPrintable(QString::number(clock.elapsed())));
    if (adopted) {
        QTRY_COMPARE_WITH_TIMEOUT(earlier.process().state(), QProcess::NotRunning, 5000);
        QCOMPARE(earlier.process().exitStatus(), QProcess::CrashExit);
    }
}

void TestServerLifecycle::stopAfterExitOnlyRemovesThePidFile()
{
    StoreFixture fixture;
    fixture.spawned().setControl({{"exitAfterSeconds", 2}});
    const auto outcome = run(fixture.store().startServer(fixture.binary(), fixture.log));
    QVERIFY2(outcome.value, qPrintable(outcome.modelError.value_or(outcome.otherError.value_or(QString()))));
    const LlamaServer server = *outcome.value;
    QTRY_VERIFY_WITH_TIMEOUT(!server.alive(), 10000);
    QVERIFY(fixture.pidFileText());
    fixture.store().stopServer(server);
    QCOMPARE(fixture.pidFileText(), std::nullopt);
    QVERIFY(fixture.spawned().events(QStringLiteral("term")).isEmpty());
}

void TestServerLifecycle::readsThePidFileTolerantly_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("recognised");
    QTest::newRow("plain") << QByteArray("%1") << true;
    QTest::newRow("line end and spaces") << QByteArray("  %1\n") << true;
    QTest::newRow("leading plus") << QByteArray("+%1") << true;
    QTest::newRow("trailing text") << QByteArray("%1x") << false;
    QTest::newRow("negative") << QByteArray("-%1") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestServerLifecycle::readsThePidFileTolerantly()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, recognised);
    StoreFixture fixture;
    ServerDouble earlier(fixture.port());
    QProcess &process = earlier.start(ServerDouble::arguments(fixture.modelPath(), fixture.port()));
    QVERIFY(earlier.waitForPort());
    fixture.writePidFile(text.isEmpty() ? text : QString::fromLatin1(text).arg(process.processId()).toLatin1());
    const std::optional<LlamaServer> leftover = fixture.store().leftoverServer(fixture.binary());
    QCOMPARE(leftover.has_value(), recognised);
    if (recognised)
        QCOMPARE(leftover->pid(), process.processId());
}

void TestServerLifecycle::cleanupTestCase()
{
    QCOMPARE(ServerDouble::survivors(), QList<pid_t>());
}

QTEST_GUILESS_MAIN(TestServerLifecycle)
#include "tst_serverlifecycle.moc"
