#include "privatebus.h"

#include <QDir>
#include <QFile>

QString startPrivateBus(SessionProcesses &processes, const QString &folder, const QStringList &serviceNames,
                        const QProcessEnvironment &environment, QString *error)
{
    const QString services = folder + QStringLiteral("/services");
    if (!QDir().mkpath(services)) {
        *error = QStringLiteral("cannot make %1").arg(services);
        return QString();
    }
    for (const QString &name : serviceNames) {
        const QString file = name + QStringLiteral(".service");
        QFile::remove(services + QLatin1Char('/') + file);
        if (!QFile::copy(QStringLiteral("/usr/share/dbus-1/services/") + file, services + QLatin1Char('/') + file)) {
            *error = QStringLiteral("no D-Bus service file for %1: run scripts/setup").arg(name);
            return QString();
        }
    }
    const QString config = folder + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write %1").arg(config);
        return QString();
    }
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <keep_umask/>\n"
                   "  <listen>unix:dir=%1</listen>\n"
                   "  <servicedir>%2</servicedir>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n")
                   .arg(folder, services)
                   .toUtf8());
    file.close();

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
    const QString address = QString::fromUtf8(bus->readLine()).trimmed();
    if (address.isEmpty())
        *error = QStringLiteral("dbus-daemon gave no address; its log: ") + logTail(folder + QStringLiteral("/bus.log"));
    return address;
}
