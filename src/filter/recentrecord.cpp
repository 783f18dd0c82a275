#include "recentrecord.h"

#include "posixfiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace RecentRecord {

namespace {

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
    if (path.isEmpty() || text.isEmpty() || PosixFiles::entryExists(path + ".off") || !privateDirectory(path))
        return;
    // An existing file is read without following a link put in its place.
    const QByteArray existing = PosixFiles::readFile(path, false).value_or(QByteArray());
    PosixFiles::writeAtomically(path, withEntry(existing, text, time));
}

} // namespace RecentRecord
