// The model files on disk: where they live, when they count as present, whether the
// disk can take the missing ones, and their SHA-256. The download itself is in
// modeldownload.cpp.

#include "store/modelstore.h"

#include "catalogue/errors.h"
#include "catalogue/memorybudget.h"
#include "platform/processhandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kDiskMargin = 2000000000;
constexpr qsizetype kHashChunk = 8 * 1024 * 1024;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Sizes come from the catalogue; a sum past the largest signed 64-bit value stays there
// rather than wrapping round into a small or negative number.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

std::optional<qint64> fileSystemFreeBytes(const QString &path)
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    const unsigned __int128 free = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
    if (free > static_cast<unsigned __int128>(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(free);
}

// The support directory may not exist before the first download; the disk it will
// be created on is the one holding its nearest existing ancestor.
QString nearestExisting(const QString &path)
{
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(current)) {
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    return current;
}

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

struct DigestFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

} // namespace

ModelStore::ModelStore(ModelSpec::Whisper whisper, ModelSpec::Tier tier, QString support, QString resources,
                       QString endpoint, QObject *parent)
    : QObject(parent),
      whisper(std::move(whisper)),
      tier(std::move(tier)),
      support(std::move(support)),
      resources(std::move(resources)),
      endpoint(std::move(endpoint)),
      freeBytes(fileSystemFreeBytes)
{
}

ModelStore::~ModelStore()
{
    // A download still running would go on writing into the partial file that the
    // next fetch resumes from. The fetch itself notices the store is gone when it
    // next wakes and ends with a cancellation.
    if (downloading()) {
        const auto handle = ProcessHandle::open(static_cast<pid_t>(m_downloader->processId()));
        m_downloader->terminate();
        ProcessHandle::killLater(handle, 3s);
    }
    m_downloader.reset();
    if (m_starting)
        stopServer(*m_starting);
}

bool ModelStore::verified(const QString &file, const QString &stamp, qint64 bytes, const QString &sha256)
{
    struct stat attributes {};
    if (::lstat(QFile::encodeName(file).constData(), &attributes) != 0)
        return false;
    if (!S_ISREG(attributes.st_mode))
        return false;
    if (attributes.st_size != bytes)
        return false;

    QFile stampFile(stamp);
    if (!stampFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray raw = stampFile.readAll();
    if (stampFile.error() != QFileDevice::NoError)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(raw);
    if (decoder.hasError())
        return false;
    return text.trimmed() == sha256;
}

QString ModelStore::whisperPath() const
{
    return QDir(support).filePath(QStringLiteral("whisper.bin"));
}

QString ModelStore::whisperStampPath() const
{
    return whisperPath() + QStringLiteral(".sha256");
}

bool ModelStore::whisperReady() const
{
    return verified(whisperPath(), whisperStampPath(), whisper.bytes, whisper.sha256);
}

QString ModelStore::cleanupPath() const
{
    return QDir(support).filePath(cleanupFileName(tier.cleanup.url));
}

QString ModelStore::cleanupStampPath() const
{
    return cleanupPath() + QStringLiteral(".sha256");
}

bool ModelStore::cleanupReady() const
{
    return verified(cleanupPath(), cleanupStampPath(), tier.cleanup.bytes, tier.cleanup.sha256);
}

void ModelStore::checkDiskSpace() const
{
    const qint64 missing = saturatingAdd(whisperReady() ? 0 : whisper.bytes, cleanupReady() ? 0 : tier.cleanup.bytes);
    if (missing <= 0)
        return;
    if (!freeBytes)
        return;
    const std::optional<qint64> free = freeBytes(nearestExisting(support));
    if (!free)
        return;
    const qint64 required = saturatingAdd(missing, kDiskMargin);
    if (*free < required)
        throw ModelError(QStringLiteral("Tarnik needs ") + gigabytes(required)
                         + QStringLiteral(" free to download its models; this disk has ") + gigabytes(*free)
                         + QStringLiteral(". Free some space and click Start."));
}

QString ModelStore::sha256Hex(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw SystemError(QStringLiteral("Could not read %1: %2").arg(path, systemText(errno)));
    const FileCloser closer{fd};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw SystemError(QStringLiteral("Could not start a SHA-256 digest."));

    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kHashChunk]);
    for (;;) {
        const ssize_t count = ::read(fd, buffer.get(), kHashChunk);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError(QStringLiteral("Could not read %1: %2").arg(path, systemText(errno)));
        }
        if (count == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.get(), static_cast<size_t>(count)) != 1)
            throw SystemError(QStringLiteral("Could not compute the SHA-256 of %1.").arg(path));
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw SystemError(QStringLiteral("Could not compute the SHA-256 of %1.").arg(path));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), length).toHex());
}
