#pragma once
/// The programs a desktop session runs (compositor, message buses, services), each
/// with its output in a log file. They are stopped by process id, newest first: signal
/// 15, then 9 when one has not ended within the grace period. Every wait is bounded.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class SessionProcesses final {
public:
    SessionProcesses() = default;
    ~SessionProcesses() { stopAll(); }
    SessionProcesses(const SessionProcesses &) = delete;
    SessionProcesses &operator=(const SessionProcesses &) = delete;

    /// Starts `program` with its standard error (and output, unless `keepOutput`) in
    /// `logPath`; null when it did not start.
    QProcess *start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                    const QString &logPath, bool keepOutput = false);
    /// Stops every process started here, newest first.
    void stopAll();
    /// Stops one process: 15, then 9 after the grace period.
    static void stop(QProcess &process, int graceMs = 3000);

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

/// The program a D-Bus service file of the system starts (its Exec line, without
/// arguments), or empty: where a distribution keeps the portals and services.
QString serviceExecutable(const QString &busName);

/// Waits (bounded, with the event loop running) until `name` has an owner on the bus
/// at `address`.
bool waitForBusName(const QString &address, const QString &name, int milliseconds);

/// The last `bytes` of a log file, for a failure message.
QString logTail(const QString &path, int bytes = 3000);
