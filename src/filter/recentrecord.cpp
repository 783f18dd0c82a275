#include "recentrecord.h"

#include "keystrokes.h"
#include "posixfiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RecentRecord {

namespace {

QByteArray directoryOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : path.left(slash);
}

// The directory of the file, made private when Scrivel creates it. One that exists
// is left as it is, but must be a real directory of this user and no one else's to write.
bool privateDirectory(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return slash < 0;  // a bare name lives in the working directory
    const QByteArray directory = directoryOf(path);
    struct stat info;
    if (::lstat(directory.constData(), &info) != 0) {
        if (errno != ENOENT || ::mkdir(directory.constData(), 0700) != 0)
            return false;
        return ::lstat(directory.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0022) == 0;
}

// An exclusive lock on the file's directory, held while the file is read and
// replaced. Tarnik takes the same lock to clear the file or to turn keeping off, so
// a run never writes back entries cleared meanwhile, nor a file keeping-off removed.
// Waits at most about a second; without the lock nothing is kept.
class DirectoryLock {
public:
    explicit DirectoryLock(const QByteArray &directory)
        : m_fd(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
        for (int attempt = 0; m_fd >= 0 && attempt < 100; ++attempt) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_held = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            ::usleep(10000);
        }
    }
    ~DirectoryLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);  // releases the lock
    }
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;
    bool held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

} // namespace

QByteArray withEntry(const QByteArray &existing, const QString &text, const QDateTime &time)
{
    // The file holds only what may be typed again: an entry an older run kept with
    // control characters in it loses them here too.
    QJsonArray entries;
    entries.append(QJsonObject{{QStringLiteral("time"), time.toUTC().toString(Qt::ISODateWithMs)},
                               {QStringLiteral("text"), Keystrokes::typeable(text)}});
    const QJsonDocument document = QJsonDocument::fromJson(existing);
    for (const QJsonValue &value : document.array()) {
        if (entries.size() == kept)
            break;
        QJsonObject entry = value.toObject();
        const QJsonValue entryText = entry.value(QStringLiteral("text"));
        if (!value.isObject() || !entryText.isString())
            continue;
        entry.insert(QStringLiteral("text"), Keystrokes::typeable(entryText.toString()));
        entries.append(entry);
    }
    return QJsonDocument(entries).toJson(QJsonDocument::Indented);
}

void add(const QByteArray &path, const QString &text, const QDateTime &time)
{
    if (path.isEmpty() || text.isEmpty() || !privateDirectory(path))
        return;
    const DirectoryLock lock(directoryOf(path));
    if (!lock.held() || PosixFiles::entryExists(path + ".off"))
        return;
    // An existing file is read without following a link put in its place.
    const QByteArray existing = PosixFiles::readFile(path, false).value_or(QByteArray());
    PosixFiles::writeAtomically(path, withEntry(existing, text, time));
}

} // namespace RecentRecord
