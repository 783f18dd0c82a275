// Prints how long Tarnik takes from AppModel::start() to ready against engine
// doubles that are ready at once, next to the doubles' own time measured alone:
// the completion-server double from its start to the first 200 on /health, and the
// speech-engine double from its start to "idle" in its state file. What is left
// over is the supervisor's own share. Run through bench/all, which builds it.

#include "benchfigures.h"
#include "llamacommandline.h"
#include "supervisorfixture.h"

#include "supervisor/managedconfig.h"
#include "supervisor/runtimefiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr int kLaunches = 15;
constexpr int kDoubleRuns = 15;

double elapsedMs(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

/// One launch: start() to `ready` in milliseconds, or none (with the reason printed).
std::optional<double> launchOnce(SupervisorFixture &fixture)
{
    AppModel &model = fixture.model();
    QEventLoop loop;
    QElapsedTimer clock;
    std::optional<double> took;
    const auto ready = QObject::connect(&model, &AppModel::readyChanged, &loop, [&] {
        if (model.ready()) {
            took = elapsedMs(clock);
            loop.quit();
        }
    });
    const auto failed = QObject::connect(&model, &AppModel::failedChanged, &loop, [&] {
        if (model.failed())
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    clock.start();
    model.start();
    if (!model.ready() && !model.failed())
        loop.exec();
    QObject::disconnect(ready);
    QObject::disconnect(failed);
    if (!took)
        std::printf("startup: the launch did not become ready: %s\n", qPrintable(model.status()));
    return took;
}

/// Stops the model and waits (bounded) until both doubles of the launch are gone.
bool stopAndSettle(SupervisorFixture &fixture)
{
    fixture.model().stop();
    const bool gone = SupervisorFixture::allGone(fixture.daemonPids() + fixture.serverPids(), 10000);
    if (!gone)
        std::printf("startup: the engine doubles did not end within 10 s of the stop\n");
    return gone;
}

void endProcess(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

/// The status code of one GET /health on the loopback port, or none when nothing answers.
std::optional<int> healthStatus(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(1000))
        return std::nullopt;
    socket.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (!reply.contains("\r\n") && socket.waitForReadyRead(1000))
        reply += socket.readAll();
    // "HTTP/1.1 200 OK"
    const QList<QByteArray> words = reply.left(reply.indexOf("\r\n")).split(' ');
    if (words.size() < 2 || !words[0].startsWith("HTTP/"))
        return std::nullopt;
    bool ok = false;
    const int status = words[1].toInt(&ok);
    return ok ? std::optional<int>(status) : std::nullopt;
}

/// Starts `process` quietly and times it until `ready` holds (polled every millisecond,
/// at most 20 s), then ends it; none when it did not start or never got ready.
std::optional<double> timeUntilReady(QProcess &process, const char *name, const char *readiness,
                                     const std::function<bool()> &ready)
{
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForStarted(5000)) {
        std::printf("startup: the %s did not start: %s\n", name, qPrintable(process.errorString()));
        return std::nullopt;
    }
    const QDeadlineTimer deadline(20000);
    std::optional<double> took;
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        if (ready()) {
            took = elapsedMs(clock);
            break;
        }
        QThread::msleep(1);
    }
    if (!took)
        std::printf("startup: the %s did not %s within 20 s\n", name, readiness);
    endProcess(process);
    return took;
}

/// The completion-server double with Tarnik's twenty arguments: start to the first 200.
std::optional<double> serverDoubleOnce(const ProcessValues &values)
{
    const quint16 port = TestLoopback::freePort();
    if (port == 0) {
        std::printf("startup: no free loopback port for the completion-server double\n");
        return std::nullopt;
    }
    QProcess server;
    server.setProgram(values.engines.llamaServer.path);
    server.setArguments(TestLoopback::llamaServerArguments(values.models->cleanupPath(), port));
    return timeUntilReady(server, "completion-server double", "answer 200 on /health",
                          [port] { return healthStatus(port) == 200; });
}

/// The speech-engine double with Tarnik's configuration and environment: start to "idle".
std::optional<double> speechDoubleOnce(SupervisorFixture &fixture)
{
    const ProcessValues &values = fixture.values;
    const QString stateFile = values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::stateFile);
    QFile::remove(stateFile);
    QProcess daemon;
    daemon.setProgram(values.resources + QStringLiteral("/bin/voxtype"));
    daemon.setArguments({QStringLiteral("--config"), ManagedConfig::path(values.support), QStringLiteral("daemon")});
    daemon.setProcessEnvironment(fixture.model().engineEnvironment());
    return timeUntilReady(daemon, "speech-engine double", "say \"idle\"",
                          [&stateFile] { return RuntimeFiles::readTrimmed(stateFile) == QLatin1String("idle"); });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    using namespace BenchFigures;

    // The supervisor's designed timing throughout: the fixture shortens the store's
    // readiness probes for the tests, so they are put back to the product's pause.
    SupervisorFixture fixture;
    {
        const ModelStore product(fixture.values.spec.whisper, fixture.values.spec.tiers.first(),
                                 fixture.values.support, fixture.values.resources, fixture.values.endpoint);
        fixture.values.models->probePause = product.probePause;
        fixture.values.models->loadProbes = product.loadProbes;
    }

    std::vector<double> launches;
    for (int i = 0; i < kLaunches; ++i) {
        const std::optional<double> took = launchOnce(fixture);
        if (!took)
            return 1;
        launches.push_back(*took);
        if (!stopAndSettle(fixture))
            return 1;
    }

    std::vector<double> server;
    std::vector<double> speech;
    for (int i = 0; i < kDoubleRuns; ++i) {
        const std::optional<double> serverTook = serverDoubleOnce(fixture.values);
        const std::optional<double> speechTook = speechDoubleOnce(fixture);
        if (!serverTook || !speechTook)
            return 1;
        server.push_back(*serverTook);
        speech.push_back(*speechTook);
    }

    const double launch = median(launches);
    const double doubles = median(server) + median(speech);
    std::printf("start() to ready, %d launches against doubles ready at once: median %.0f ms (min %.0f, max %.0f)\n",
                kLaunches, launch, minimum(launches), maximum(launches));
    std::printf("the doubles alone, %d runs each: completion server to 200 on /health median %.0f ms, "
                "speech engine to \"idle\" median %.0f ms, together %.0f ms\n",
                kDoubleRuns, median(server), median(speech), doubles);
    figure("start to ready beyond the doubles' own time", format("%.0f ms", launch - doubles), "under 1000 ms",
           launch - doubles < 1000);
    return 0;
}
