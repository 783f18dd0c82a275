#pragma once
// Small helpers every part of the soak uses.

#include "waitfor.h"

#include <QByteArray>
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
