// Prints the CPU use and resident memory of the real tarnik while it sits idle and
// ready for 60 seconds: the built program in an assembled installation (the
// end-to-end tests' desktop scene: onboarded, both engine doubles, verified models),
// started as a user starts it, sampled from /proc once the engine says "idle" and
// tarnik says it is ready. A tray host is put on the display when none runs yet, so
// the icon docks as on a desktop with a panel. Needs a display, an audio server and
// the completion server's fixed port 127.0.0.1:11439 free. Run through bench/all.

#include "benchfigures.h"
#include "desktopscene.h"
#include "trayhost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kSeconds = 60;
// After "Ready", so that what the start leaves behind (the first paint of the tray
// icon, the settings written) is not counted as idle work.
constexpr int kSettleMs = 2000;

/// utime + stime of a process in clock ticks, or none when it cannot be read.
std::optional<long long> cpuTicks(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    // "pid (comm) state ppid ...": the fields are counted after the last ')', where
    // utime and stime are the 12th and 13th.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

/// VmRSS of a process in kB, or none.
std::optional<long long> residentKb(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return std::nullopt;
}

bool portInUse(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

void endTarnik(DesktopScene &scene)
{
    scene.signal(SIGTERM);
    if (!scene.waitForExit(10000)) {
        std::printf("idle: tarnik did not quit within 10 s of SIGTERM; killed\n");
        scene.signal(SIGKILL);
        scene.waitForExit(5000);
    }
    DesktopScene::allGone(scene.daemonPids() + scene.serverPids(), 10000);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    using namespace BenchFigures;

    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("idle: needs an X display; run it through bench/all, which starts one when DISPLAY is unset\n");
        return 1;
    }
    if (portInUse(11439)) {
        std::printf("idle: something already listens on 127.0.0.1:11439, the completion server's fixed port; "
                    "quit it (or a running Tarnik) and run again\n");
        return 1;
    }

    TrayHost tray;
    const bool ownTray = tray.start();

    DesktopScene scene;
    if (!scene.valid()) {
        std::printf("idle: the installation could not be assembled: %s\n", qPrintable(scene.error()));
        return 1;
    }
    if (!scene.start()) {
        std::printf("idle: tarnik could not be started\n");
        return 1;
    }
    const qint64 pid = scene.pid();
    if (!scene.waitForEngineState(QStringLiteral("idle"), 60000) || !scene.waitForStatus(QStringLiteral("Ready"), 10000)) {
        std::printf("idle: tarnik did not become ready within a minute; its error output:\n%s\n",
                    qPrintable(scene.errorOutput()));
        endTarnik(scene);
        return 1;
    }
    QTest::qWait(kSettleMs);

    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const std::optional<long long> before = cpuTicks(pid);
    QElapsedTimer clock;
    clock.start();
    long long peakKb = 0;
    bool stayedIdle = true;
    for (int second = 0; second < kSeconds && before; ++second) {
        QTest::qWait(1000);
        if (const std::optional<long long> kb = residentKb(pid))
            peakKb = std::max(peakKb, *kb);
        stayedIdle = stayedIdle && scene.engineState() == QLatin1String("idle");
    }
    const std::optional<long long> after = cpuTicks(pid);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const bool wasRunning = scene.running();
    const bool docked = ownTray && !tray.icons().isEmpty();
    endTarnik(scene);

    if (!before || !after || !wasRunning || peakKb == 0) {
        std::printf("idle: tarnik (pid %lld) ended during the measurement; its error output:\n%s\n",
                    static_cast<long long>(pid), qPrintable(scene.errorOutput()));
        return 1;
    }
    const double cpuSeconds = double(*after - *before) / double(ticksPerSecond);
    const double percent = cpuSeconds / seconds * 100;
    const double megabytes = double(peakKb) * 1024 / 1e6;
    std::printf("tarnik idle and ready for %.1f s (from %d s after \"Ready\"), %s: %.2f s of CPU in all, "
                "resident memory at most %lld kB (1 MB = 10^6 bytes)%s\n",
                seconds, kSettleMs / 1000,
                docked    ? "its icon docked in the bench's tray host"
                : ownTray ? "no icon docked in the bench's tray host"
                          : "the display's own tray (or none)",
                cpuSeconds,
                peakKb, stayedIdle ? "" : "; note: the engine state left \"idle\" meanwhile");
    figure("Tarnik idle CPU over 60 s", format("%.2f %% of one core", percent), "under 0.5 %", percent < 0.5);
    figure("Tarnik idle resident memory, largest over 60 s", format("%.1f MB", megabytes), "under 80 MB",
           megabytes < 80);
    return 0;
}
