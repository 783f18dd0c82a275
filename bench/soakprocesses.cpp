/*
 * Reads /proc to describe processes and to sample one: processInfo parses a single stat and
 * cmdline pair, allProcesses and childrenOf build on it by scanning every numbered directory, and
 * sample combines status, fd, maps and the TCP tables with childrenOf into one Sample. A process
 * that exits mid-scan is tolerated, since its missing files read as empty.
 */
#include "soakprocesses.h"

#include "soakcommon.h"

#include <QDir>
#include <QFile>
#include <algorithm>

std::optional<ProcessInfo> processInfo(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The name sits in parentheses and may itself hold spaces or ')', so the last ')' ends it;
    // close + 2 then skips ") " to the state field, which the parent id follows.
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    if (open < 0 || close < 0)
        return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.name = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    if (rest.size() < 2)
        return std::nullopt;
    info.state = rest[0].isEmpty() ? '?' : rest[0][0];
    info.parent = rest[1].toLongLong();
    QByteArray commandLine = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // Arguments are NUL-separated; a process without a command line gives an empty string.
    commandLine.replace('\0', ' ');
    info.commandLine = QString::fromUtf8(commandLine.trimmed());
    return info;
}

QList<ProcessInfo> allProcesses()
{
    QList<ProcessInfo> all;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number)
            if (const auto info = processInfo(pid))
                all << *info;
    }
    return all;
}

QList<ProcessInfo> childrenOf(qint64 parent)
{
    QList<ProcessInfo> children;
    for (const ProcessInfo &info : allProcesses())
        if (info.parent == parent)
            children << info;
    return children;
}

QSet<QByteArray> serverSocketInodes()
{
    QSet<QByteArray> inodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const QList<QByteArray> lines = readFile(QString::fromLatin1(table)).split('\n');
        // Row 0 is the column header. Field 2 is the remote address, whose port is hex: 2CAF is
        // 11439; field 9 is the socket's inode.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() > 9 && fields[2].endsWith(":2CAF"))
                inodes.insert(fields[9]);
        }
    }
    return inodes;
}

Sample sample(qint64 pid, int dictation)
{
    Sample s;
    s.dictation = dictation;
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith("VmRSS:"))
            s.residentKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        else if (line.startsWith("Threads:"))
            s.threads = line.mid(8).trimmed().toInt();
    }
    const QString fdDirectory = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList descriptors =
        QDir(fdDirectory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    const QSet<QByteArray> serverSockets = serverSocketInodes();
    // Shared-memory buffers (a Wayland client's wl_shm pools): memory files and /dev/shm.
    for (const QString &fd : descriptors) {
        const QString target = QFile::symLinkTarget(fdDirectory + QLatin1Char('/') + fd);
        s.sharedMemory += target.startsWith(QLatin1String("/memfd:")) || target.contains(QLatin1String("/dev/shm/"));
        if (target.contains(QLatin1String("socket:[")))
            s.serverConnections += serverSockets.contains(target.section(QLatin1Char('['), 1).chopped(1).toLatin1());
    }
    s.descriptors = static_cast<int>(descriptors.size()) - s.serverConnections;
    // A client may close a pool's descriptor once the compositor has it and keep only
    // the mapping: count the mapped shared-memory files too.
    QSet<QByteArray> mapped;
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n')) {
        const qsizetype at = line.indexOf('/');
        const QByteArray path = at >= 0 ? line.mid(at) : QByteArray();
        if (path.startsWith("/memfd:") || path.startsWith("/dev/shm/"))
            mapped.insert(line.simplified().split(' ').value(4) + ' ' + path);  // inode and name
    }
    // Keyed by inode and name, a pool mapped several times counts once; e.g. two open memfd
    // descriptors but three distinct mapped files give 3.
    s.sharedMemory = std::max(s.sharedMemory, static_cast<int>(mapped.size()));
    QStringList children;
    for (const ProcessInfo &child : childrenOf(pid))
        children << QStringLiteral("%1 %2 (%3)").arg(child.name).arg(child.pid).arg(QLatin1Char(child.state));
    s.children = static_cast<int>(children.size());
    s.childList = children.join(QStringLiteral(", "));
    return s;
}

int pooledThreads(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    int pooled = 0;
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        // A thread counts only when its comm file reads exactly that name; a task that ended since
        // the listing simply fails to open.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)")
            ++pooled;
    }
    return pooled;
}
