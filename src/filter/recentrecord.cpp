#include "recentrecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RecentRecord {

namespace {

bool exists(const QByteArray &path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0;
}

QByteArray readSmallFile(const QByteArray &path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return bytes;
}

bool writeAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t n = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (n > 0)
            bytes = bytes.sliced(n);
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return true;
}

// The directory of the file, made private when Scrivel creates it. One that exists
// is left as it is, but must be a real directory of this user and no one else's to write.
bool privateDirectory(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return slash < 0;  // a bare name lives in the working directory
    const QByteArray directory = path.left(slash);
    struct stat info;
    if (::lstat(directory.constData(), &info) != 0) {
        if (errno != ENOENT || ::mkdir(directory.constData(), 0700) != 0)
            return false;
        return ::lstat(directory.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0022) == 0;
}

} // namespace

QByteArray withEntry(const QByteArray &existing, const QString &text, const QDateTime &time)
{
    QJsonArray entries;
    entries.append(QJsonObject{{QStringLiteral("time"), time.toUTC().toString(Qt::ISODateWithMs)},
                               {QStringLiteral("text"), text}});
    const QJsonDocument document = QJsonDocument::fromJson(existing);
    for (const QJsonValue &value : document.array()) {
        if (entries.size() == kept)
            break;
        if (value.isObject() && value.toObject().value(QStringLiteral("text")).isString())
            entries.append(value);
    }
    return QJsonDocument(entries).toJson(QJsonDocument::Indented);
}

void add(const QByteArray &path, const QString &text, const QDateTime &time)
{
    if (path.isEmpty() || text.isEmpty() || exists(path + ".off") || !privateDirectory(path))
        return;
    const QByteArray content = withEntry(readSmallFile(path), text, time);

    // A temporary entry beside the file, renamed into place: a reader sees the old
    // file or the new one, never half of either. mkstemp makes it 0600.
    QByteArray temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return;
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.constData(), path.constData()) != 0)
        ::unlink(temporary.constData());
}

} // namespace RecentRecord
