#include "shared/serverkeyreader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ServerKeyReader {

namespace {

// Far more than the 64 hexadecimal digits Tarnik writes; a larger file is not a key
// file, and reading it whole would only cost time.
constexpr qsizetype kMostBytes = 4096;

// Only printable ASCII can go into a header line; anything else (a line end in
// particular) would let the file add headers of its own.
bool printable(const QByteArray &key)
{
    for (const char c : key) {
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

} // namespace

QByteArray read(const QByteArray &path)
{
    if (path.isEmpty())
        return {};
    // Never blocks on a pipe put in the file's place, never follows a link.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {};
    }
    QByteArray bytes(kMostBytes, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < kMostBytes) {
        const ssize_t got = ::read(fd, bytes.data() + filled, static_cast<size_t>(kMostBytes - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
    }
    ::close(fd);
    bytes.truncate(filled);
    const qsizetype end = bytes.indexOf('\n');
    const QByteArray key = (end < 0 ? bytes : bytes.left(end)).trimmed();
    return printable(key) ? key : QByteArray();
}

QByteArray bearer(const QByteArray &key)
{
    if (key.isEmpty())
        return QByteArray();
    return QByteArrayLiteral("Bearer ") + key;
}

} // namespace ServerKeyReader
