#pragma once
// Small helpers every part of the soak uses.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <sys/types.h>

inline void say(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

template <typename Check>
bool waitFor(Check check, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Kills one engine process by its id; never 0 or -1, which would reach whole groups.
inline bool killOne(qint64 pid)
{
    return pid > 1 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}
