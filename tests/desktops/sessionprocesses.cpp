/*
 * Owns the programs a session starts and the helpers tests use to wait on them. start() keeps each
 * process that started in a vector, and stopAll(), called from the destructor, stops them from the
 * back, so they end in the reverse of their start order. serviceExecutable reads a system D-Bus
 * service file, waitForBusName polls a bus through a throwaway connection, and logTail quotes a
 * log for failure messages.
 */
#include "sessionprocesses.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QUuid>
#include <csignal>

QProcess *SessionProcesses::start(const QString &program, const QStringList &arguments,
                                  const QProcessEnvironment &environment, const QString &logPath, bool keepOutput)
{
    // A process that fails to start is destroyed on return and never tracked.
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    // Append mode lets output and error share one file and keeps earlier content.
    process->setStandardErrorFile(logPath, QIODevice::Append);
    if (!keepOutput)
        process->setStandardOutputFile(logPath, QIODevice::Append);
    process->start(program, arguments);
    // A program not started within 10 s gives null.
    if (!process->waitForStarted(10000))
        return nullptr;
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

void SessionProcesses::stopAll()
{
    while (!m_processes.empty()) {
        // Taking the back each time stops the newest process first.
        stop(*m_processes.back());
        m_processes.pop_back();
    }
}

void SessionProcesses::stop(QProcess &process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    const pid_t pid = pid_t(process.processId());
    ::kill(pid, SIGTERM);
    // Without an exit within graceMs (3000 by default), SIGKILL follows with up to 5 s more.
    if (!process.waitForFinished(graceMs)) {
        ::kill(pid, SIGKILL);
        process.waitForFinished(5000);
    }
}

QString serviceExecutable(const QString &busName)
{
    // Only the system-wide services folder is read.
    QFile file(QStringLiteral("/usr/share/dbus-1/services/%1.service").arg(busName));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Exec="))
            return QString::fromLocal8Bit(line.mid(5).trimmed().split(' ').constFirst());
    }
    return QString();
}

bool waitForBusName(const QString &address, const QString &name, int milliseconds)
{
    const QString connectionName = QUuid::createUuid().toString();
    bool owned = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
        const QDeadlineTimer deadline(milliseconds);
        // If the connection fails the loop never runs and the result is false.
        while (bus.isConnected()) {
            owned = bus.interface()->isServiceRegistered(name).value();
            if (owned || deadline.hasExpired())
                break;
            // qWait keeps the event loop running between checks 50 ms apart.
            QTest::qWait(50);
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return owned;
}

QString logTail(const QString &path, int bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no log at %1)").arg(path);
    if (file.size() > bytes)
        file.seek(file.size() - bytes);
    return QString::fromUtf8(file.readAll());
}
