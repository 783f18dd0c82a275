#include "doublelog.h"

#include <QFile>
#include <QJsonDocument>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void DoubleLog::write(const QJsonObject &event)
{
    const QString path = qEnvironmentVariable("VOXTYPE_DOUBLE_LOG");
    if (path.isEmpty())
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write per line, so lines of the daemon and of toggle commands never mix.
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    ssize_t n;
    do {
        n = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    } while (n < 0 && errno == EINTR);
    ::close(fd);
}
