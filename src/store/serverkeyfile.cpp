#include "store/serverkeyfile.h"

#include "catalogue/errors.h"
#include "shared/serverkeyreader.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ServerKeyFile {

namespace {

constexpr qsizetype kKeyBytes = 32;

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

SystemError failure(const QString &path, int error)
{
    return SystemError(QStringLiteral("The private key file %1 for the cleanup engine could not be written: %2. "
                                      "Check that the folder is yours and writable, then click Start.")
                           .arg(path, reason(error)));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}


} // namespace

QByteArray make()
{
    std::array<quint32, kKeyBytes / sizeof(quint32)> words{};
    // The operating system's generator (getrandom), never a seeded one.
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    return QByteArray(reinterpret_cast<const char *>(words.data()), kKeyBytes).toHex();
}

void write(const QString &path, const QByteArray &key)
{
    const QByteArray directory = QFile::encodeName(QFileInfo(path).path());
    if (::mkdir(directory.constData(), 0700) != 0 && errno != EEXIST)
        throw failure(path, errno);
    // mkstemp makes the file with mode 0600 and a name nobody else can claim first.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw failure(path, errno);
    const bool written = writeAll(fd, key + '\n');
    const int writeError = errno;
    if (!written || ::close(fd) != 0) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.constData());
        throw failure(path, error);
    }
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw failure(path, error);
    }
}

QByteArray read(const QString &path)
{
    return ServerKeyReader::read(QFile::encodeName(path));
}

} // namespace ServerKeyFile
