#include "platform/processinspector.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

// /proc/PID/comm, /proc/PID/exe, the socket inodes of /proc/PID/fd and the LISTEN rows
// of the process's own network namespace (/proc/PID/net/tcp and tcp6).
class ProcInspector final : public ProcessInspector {
public:
    bool exists(pid_t pid) const override
    {
        return pid > 0 && ::kill(pid, 0) == 0;
    }

    std::optional<QString> processName(pid_t pid) const override
    {
        if (pid <= 0)
            return std::nullopt;
        QFile comm(procPath(pid, "comm"));
        if (!comm.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray name = comm.read(256);
        if (name.endsWith('\n'))
            name.chop(1);
        return QString::fromUtf8(name);
    }

    std::optional<QString> executablePath(pid_t pid) const override
    {
        if (pid <= 0)
            return std::nullopt;
        const std::optional<QByteArray> target = readLink(procPath(pid, "exe"));
        if (!target || target->isEmpty())
            return std::nullopt;
        return QFile::decodeName(*target);
    }

    bool listens(pid_t pid, quint16 port) const override
    {
        if (pid <= 0)
            return false;
        const QSet<QByteArray> inodes = socketInodes(pid);
        if (inodes.isEmpty())
            return false;
        return listensIn(procPath(pid, "net/tcp"), inodes, port)
               || listensIn(procPath(pid, "net/tcp6"), inodes, port);
    }

private:
    static QString procPath(pid_t pid, const char *entry)
    {
        return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
    }

    static std::optional<QByteArray> readLink(const QString &path)
    {
        const QByteArray native = QFile::encodeName(path);
        QByteArray buffer(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(native.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
        if (n < 0 || n >= buffer.size())
            return std::nullopt;
        buffer.truncate(n);
        return buffer;
    }

    // The inode numbers of the process's sockets: fd links read "socket:[INODE]".
    static QSet<QByteArray> socketInodes(pid_t pid)
    {
        QSet<QByteArray> inodes;
        const QString fdDirectory = procPath(pid, "fd");
        const QStringList fds = QDir(fdDirectory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            const std::optional<QByteArray> target = readLink(fdDirectory + QLatin1Char('/') + fd);
            if (target && target->startsWith("socket:[") && target->endsWith(']'))
                inodes.insert(target->mid(8, target->size() - 9));
        }
        return inodes;
    }

    // Rows: "sl local_address rem_address st ... uid timeout inode ...", the local
    // address as HEXADDR:HEXPORT, state 0A meaning LISTEN.
    static bool listensIn(const QString &table, const QSet<QByteArray> &inodes, quint16 port)
    {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        file.readLine();   // the heading
        while (!file.atEnd()) {
            const QList<QByteArray> columns = file.readLine().simplified().split(' ');
            if (columns.size() < 10 || columns.at(3) != "0A")
                continue;
            const QByteArray &local = columns.at(1);
            bool ok = false;
            const uint localPort = local.mid(local.lastIndexOf(':') + 1).toUInt(&ok, 16);
            if (ok && localPort == port && inodes.contains(columns.at(9)))
                return true;
        }
        return false;
    }
};

} // namespace

const ProcessInspector &ProcessInspector::system()
{
    static const ProcInspector inspector;
    return inspector;
}
