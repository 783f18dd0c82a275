#include "eventlog.h"

#include <QFile>
#include <QJsonDocument>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void EventLog::write(const QJsonObject &event)
{
    const QString path = qEnvironmentVariable("LLAMA_DOUBLE_LOG");
    if (path.isEmpty())
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write per line: with O_APPEND the lines of several doubles never mix.
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    ssize_t n;
    do {
        n = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    } while (n < 0 && errno == EINTR);
    ::close(fd);
}
