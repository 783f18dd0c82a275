#include "supervisor/runtimefiles.h"

#include "catalogue/errors.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace RuntimeFiles {

namespace {

QString reason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

void makePrivateDirectories(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) == 0)
            continue;
        const int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        errno = error == EEXIST ? ENOTDIR : error;
        throw SystemError(QStringLiteral("The folder %1 could not be created: %2.").arg(current, reason()));
    }
}

void makePrivate(const QString &directory)
{
    if (::chmod(QFile::encodeName(directory).constData(), 0700) != 0)
        throw SystemError(
            QStringLiteral("The permissions of the folder %1 could not be set: %2.").arg(directory, reason()));
}

void removeQuietly(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

void writeQuietly(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

QString readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

void replaceLink(const QString &link, const QString &target)
{
    const QByteArray native = QFile::encodeName(link);
    ::unlink(native.constData());
    if (::symlink(QFile::encodeName(target).constData(), native.constData()) != 0)
        throw SystemError(QStringLiteral("The link %1 could not be created: %2.").arg(link, reason()));
}

} // namespace RuntimeFiles
