#include "store/enginelog.h"

#include "catalogue/errors.h"

#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::shared_ptr<EngineLog> EngineLog::create(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw SystemError(QStringLiteral("The engine log %1 could not be opened: %2.")
                              .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ::fchmod(fd, 0600);
    return std::shared_ptr<EngineLog>(new EngineLog(path, fd));
}

EngineLog::~EngineLog()
{
    ::close(m_fd);
}

void EngineLog::write(const QString &text) const
{
    const QByteArray bytes = text.toUtf8();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

void EngineLog::attach(QProcess &process) const
{
    process.setStandardOutputFile(m_path, QIODevice::Append);
    process.setStandardErrorFile(m_path, QIODevice::Append);
}
