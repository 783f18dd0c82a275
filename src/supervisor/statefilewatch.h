#pragma once
/// Tells the supervisor when the engine's state file may have changed: an inotify
/// watch on the file (writes, and its being moved or deleted) and on its directory
/// (a file created or renamed into place), so an engine that replaces the file by
/// a rename is still followed. Delivered on the thread that owns it. The inotify
/// descriptor is closed when the watch is destroyed.

#include <QObject>
#include <QString>

class QSocketNotifier;

class StateFileWatch final : public QObject {
    Q_OBJECT
public:
    /// A watch on `path`, or null when the file cannot be watched (missing, no inotify).
    static StateFileWatch *create(const QString &path, QObject *parent = nullptr);
    ~StateFileWatch() override;

signals:
    void changed();

private:
    StateFileWatch(QString path, int fd, QObject *parent);
    void drain();
    void watchFile();

    QString m_path;
    QString m_name;
    int m_fd = -1;
    int m_directoryWatch = -1;
    QSocketNotifier *m_notifier = nullptr;
};
