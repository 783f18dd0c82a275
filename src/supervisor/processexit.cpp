#include "supervisor/processexit.h"

#include <QProcess>
#include <cstring>

QString howProcessEnded(const std::shared_ptr<QProcess> &process)
{
    if (!process)
        return QStringLiteral("has exited");
    // The exit may not have been collected yet when its pidfd already says it is gone.
    if (process->state() != QProcess::NotRunning)
        process->waitForFinished(200);
    if (process->state() != QProcess::NotRunning)
        return QStringLiteral("has exited");
    if (process->exitStatus() == QProcess::CrashExit) {
        // On Linux QProcess keeps the signal's number as the exit code of a crash.
        const int number = process->exitCode();
        const char *name = number > 0 ? ::strsignal(number) : nullptr;
        return name ? QStringLiteral("was ended by signal %1 (%2)").arg(number).arg(QString::fromLocal8Bit(name))
                    : QStringLiteral("was ended by a signal");
    }
    return QStringLiteral("exited with status %1").arg(process->exitCode());
}
