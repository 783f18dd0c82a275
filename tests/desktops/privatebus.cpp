/*
 * Writes a bus configuration into the session folder, starts dbus-daemon with it, and returns the
 * address the daemon prints. On any failure the result is empty and `error` holds the reason.
 */
#include "privatebus.h"

#include <QDir>
#include <QFile>

QString startPrivateBus(SessionProcesses &processes, const QString &folder, const QProcessEnvironment &environment,
                        QString *error)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make %1").arg(folder);
        return QString();
    }
    const QString config = folder + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write %1").arg(config);
        return QString();
    }
    // The bus listens in the session folder and lets any client own any name and send to any
    // destination.
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <keep_umask/>\n"
                   "  <listen>unix:dir=%1</listen>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n")
                   .arg(folder)
                   .toUtf8());
    file.close();

    // keepOutput is true so that standard output stays readable for the --print-address line
    // instead of going to the log; --nofork keeps the daemon as the tracked child.
    QProcess *bus = processes.start(QStringLiteral("dbus-daemon"),
                                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                     QStringLiteral("--print-address")},
                                    environment, folder + QStringLiteral("/bus.log"), true);
    if (!bus) {
        *error = QStringLiteral("dbus-daemon did not start");
        return QString();
    }
    // The address is the first line it prints.
    for (int round = 0; round < 100 && !bus->canReadLine() && bus->state() == QProcess::Running; ++round)
        bus->waitForReadyRead(100);
    // Reached after at most 100 waits of 100 ms (about 10 s), or sooner if the daemon ended;
    // trimming drops the newline.
    const QString address = QString::fromUtf8(bus->readLine()).trimmed();
    // The error is set only here, and the caller must test the empty result.
    if (address.isEmpty())
        *error = QStringLiteral("dbus-daemon gave no address; its log: ")
                 + logTail(folder + QStringLiteral("/bus.log"));
    return address;
}
