#include "supervisor/statefilewatch.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr uint32_t kFileEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr uint32_t kDirectoryEvents = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE;

} // namespace

StateFileWatch *StateFileWatch::create(const QString &path, QObject *parent)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (::inotify_add_watch(fd, QFile::encodeName(path).constData(), kFileEvents) < 0) {
        ::close(fd);
        return nullptr;
    }
    return new StateFileWatch(path, fd, parent);
}

StateFileWatch::StateFileWatch(QString path, int fd, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_fd(fd)
{
    const QFileInfo info(m_path);
    m_name = info.fileName();
    // Without the directory the file itself is still followed until it is replaced.
    m_directoryWatch = ::inotify_add_watch(m_fd, QFile::encodeName(info.absolutePath()).constData(),
                                           kDirectoryEvents);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StateFileWatch::drain);
}

StateFileWatch::~StateFileWatch()
{
    delete m_notifier;
    ::close(m_fd);
}

void StateFileWatch::watchFile()
{
    // The same inode keeps its watch; a file renamed into place gets a new one.
    ::inotify_add_watch(m_fd, QFile::encodeName(m_path).constData(), kFileEvents);
}

void StateFileWatch::drain()
{
    alignas(struct inotify_event) char buffer[4096];
    bool replaced = false;
    bool any = false;
    // Bounded: a flood of events is taken in a few reads, the rest comes with the next wake.
    for (int reads = 0; reads < 16; ++reads) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t offset = 0; offset < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if (event->wd == m_directoryWatch) {
                if (event->len == 0 || QFile::decodeName(event->name) != m_name)
                    continue;
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    replaced = true;
            }
            any = true;
        }
    }
    if (replaced)
        watchFile();
    if (any)
        emit changed();
}
