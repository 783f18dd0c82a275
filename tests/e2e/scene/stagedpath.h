#pragma once
/// Where a test reads a built file from: the path itself, or its copy under the folder
/// named by TARNIK_TEST_STAGE. A test that gives up root copies what it needs there
/// first, because the build may sit where the unprivileged account cannot reach it
/// (a checkout under /root, for one).

#include <QByteArray>
#include <QString>

inline QString stagedPath(const QString &path)
{
    const QByteArray stage = qgetenv("TARNIK_TEST_STAGE");
    return stage.isEmpty() ? path : QString::fromLocal8Bit(stage) + path;
}
