#pragma once
/// One running Tarnik per user session. The first copy holds a lock file in the
/// runtime directory ($XDG_RUNTIME_DIR) and listens on a local socket beside it; a
/// later copy finds the lock taken and sends the first one a command instead: "show"
/// (bring the setup window forward), "toggle" (start or finish dictation, for
/// `tarnik --toggle`) or "cancel" (drop the dictation in progress, for
/// `tarnik --cancel`). A lock or socket left by a copy that crashed is taken over.
/// Only the same user's processes are listened to. Qt Core and Network only.

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Command { Show, Toggle, Cancel };

    /// directory holds the lock file and the socket; by default the user's runtime
    /// directory.
    explicit SingleInstance(const QString &directory = defaultDirectory(), QObject *parent = nullptr);
    ~SingleInstance() override;

    /// Takes the lock and starts listening. False when another copy holds the lock
    /// (then send it a command and exit), or when the lock or the socket could not
    /// be set up (error() says why).
    bool claim();
    /// Why claim() failed for a reason other than another running copy; empty when
    /// another copy holds the lock.
    QString error() const { return m_error; }
    bool isPrimary() const { return m_primary; }

    /// $XDG_RUNTIME_DIR when set, else Qt's runtime location for this user.
    static QString defaultDirectory();
    static QString lockPath(const QString &directory);
    static QString socketPath(const QString &directory);

    /// Sends a command to the running copy and waits (a few seconds at most) for it
    /// to be taken. On failure, *error (when given) gets a sentence for the user.
    static bool send(Command command, const QString &directory = defaultDirectory(), QString *error = nullptr);
    /// For the command line: sends the command and returns the exit status, 0 when
    /// the running copy took it, else 1 after writing the reason to standard error.
    static int forward(Command command, const QString &directory = defaultDirectory());

signals:
    void showRequested();
    void toggleRequested();
    void cancelRequested();

private:
    void accept();
    void read(QLocalSocket *socket);

    QString m_directory;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
    bool m_primary = false;
    QString m_error;
};
