// Drives a LevelMeter from commands on standard input, one per line ("start",
// "stop", "quit"), and reports on standard output: "running 0|1 <device id>" after
// each command, "level <value> <thread>" for every level and "disconnect <thread>"
// for every loss, <thread> being "main" or "other". Lets a test meter against an
// audio server of its own, chosen by PULSE_SERVER before the process starts.

#include "overlay/levelmeter.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString thread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread() ? QStringLiteral("main")
                                                                              : QStringLiteral("other");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LevelMeter meter;
    meter.onLevel = [](float level) { say(QStringLiteral("level %1 %2").arg(level).arg(thread())); };
    meter.onDisconnect = [] { say(QStringLiteral("disconnect %1").arg(thread())); };

    QByteArray buffer;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            app.quit();
            return;
        }
        buffer.append(chunk, n);
        for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
            const QByteArray command = buffer.left(end).trimmed();
            buffer.remove(0, end + 1);
            if (command == "start")
                meter.start();
            else if (command == "stop")
                meter.stop();
            else if (command == "quit") {
                app.quit();
                return;
            }
            say(QStringLiteral("running %1 %2").arg(int(meter.running()))
                    .arg(QString::fromUtf8(meter.running() ? meter.device().id() : QByteArray("-"))));
        }
    });
    return app.exec();
}
