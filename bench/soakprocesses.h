#pragma once
// The tarnik process and its children as the kernel shows them in /proc: who runs,
// and the figures the soak samples (resident memory, descriptors, threads,
// children, shared-memory buffers, connections to the completion server).

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

struct ProcessInfo {
    qint64 pid = 0;
    qint64 parent = 0;
    char state = '?';
    QString name;
    QString commandLine;
};

std::optional<ProcessInfo> processInfo(qint64 pid);
QList<ProcessInfo> allProcesses();
QList<ProcessInfo> childrenOf(qint64 parent);

struct Sample {
    int dictation = 0;
    qint64 residentKb = 0;
    int descriptors = 0;
    int threads = 0;
    int children = 0;
    int sharedMemory = 0;
    /// Kept-alive HTTP connections to the completion server (not in `descriptors`):
    /// the network stack closes an idle one after about two minutes.
    int serverConnections = 0;
    QString childList;
    /// Which start of tarnik this sample belongs to.
    int run = 0;
};

/// Inodes of TCP sockets whose far end is the completion server's port 11439.
QSet<QByteArray> serverSocketInodes();

/// How many of the process's threads are Qt's pooled workers ("Thread (pooled)"):
/// Qt keeps an idle one, with its event descriptor, for 30 s after its last job.
int pooledThreads(qint64 pid);

/// One look at the process `pid`, taken after dictation `dictation`.
Sample sample(qint64 pid, int dictation);
