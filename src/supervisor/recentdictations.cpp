#include "supervisor/recentdictations.h"

#include "shared/textcontrols.h"

#include "platform/runtimedirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RecentDictations {

namespace {

bool makeDirectory(const QString &path)
{
    const QString directory = QFileInfo(path).absolutePath();
    if (QFileInfo(directory).isDir())
        return true;
    return QDir().mkdir(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The exclusive lock on the file's directory that a Scrivel run holds while it reads
// and replaces the file: clearing or turning keeping off under it means no run writes
// back what was just taken away. Waits at most about a second, then goes on without
// it: the user's clearing is never dropped.
class DirectoryLock {
public:
    explicit DirectoryLock(const QString &path)
        : m_fd(::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
        for (int attempt = 0; m_fd >= 0 && attempt < 100; ++attempt) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR))
                return;
            QThread::msleep(10);
        }
    }
    ~DirectoryLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;

private:
    int m_fd;
};

// The text as it may be typed or printed: every line break as a line feed, and
// every other control character (an escape sequence's ESC included) and every
// bidirectional embedding, override or isolate removed. Scrivel keeps nothing else;
// this holds for a file written by an older Scrivel or by hand too.
QString withoutControls(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue;
        if (TextControls::isLineBreak(c))
            result.append(u'\n');
        else if (c == u'\t' || (QChar::category(c) != QChar::Other_Control && !TextControls::isBidiControl(c)))
            result.append(QChar(c));
    }
    return result;
}

} // namespace

QString defaultPath()
{
    const QString runtime = RuntimeDirectory::location();
    if (runtime.isEmpty())
        return QString();
    return runtime + QStringLiteral("/tarnik/recent");
}

QString offMark(const QString &path)
{
    return path + QStringLiteral(".off");
}

QList<Entry> read(const QString &path)
{
    QList<Entry> entries;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return entries;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    for (const QJsonValue &value : document.array()) {
        const QJsonObject object = value.toObject();
        if (!object.value(QStringLiteral("text")).isString())
            continue;
        entries.append({QDateTime::fromString(object.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs),
                        withoutControls(object.value(QStringLiteral("text")).toString())});
        if (entries.size() == kept)
            break;
    }
    return entries;
}

bool clear(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    const DirectoryLock lock(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("[]\n");
    if (!file.commit())
        return false;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

void setKeeping(const QString &path, bool keep)
{
    if (path.isEmpty())
        return;
    if (keep) {
        QFile::remove(offMark(path));
        return;
    }
    // The mark first: a Scrivel run that writes in between keeps nothing afterwards.
    const bool directory = makeDirectory(path);
    const DirectoryLock lock(path);
    if (directory) {
        QFile mark(offMark(path));
        if (mark.open(QIODevice::WriteOnly))
            mark.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    QFile::remove(path);
}

QString preview(const QString &text)
{
    QString line = withoutControls(text).simplified();
    if (line.size() <= previewLength)
        return line;
    return line.left(previewLength) + QStringLiteral("…");
}

} // namespace RecentDictations
