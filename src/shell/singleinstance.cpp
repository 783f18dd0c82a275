#include "shell/singleinstance.h"

#include "platform/runtimedirectory.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kLongestCommand = 64;
// How long the running copy keeps a connection that sends nothing.
constexpr int kIdleConnectionMs = 5000;
// How long a later copy tries to reach a running one that may still be starting.
constexpr int kReachMs = 3000;
constexpr int kAnswerMs = 3000;

QByteArray wordFor(SingleInstance::Command command)
{
    switch (command) {
    case SingleInstance::Command::Toggle:
        return QByteArrayLiteral("toggle");
    case SingleInstance::Command::Cancel:
        return QByteArrayLiteral("cancel");
    case SingleInstance::Command::Show:
        break;
    }
    return QByteArrayLiteral("show");
}

// Whether the peer of a local socket runs as this user.
bool sameUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
}

// Whether the lock file names a process that still exists, as far as can be told
// without taking the lock.
bool lockHolderAlive(const QString &path)
{
    QLockFile lock(path);
    qint64 pid = 0;
    QString hostname;
    QString application;
    if (!lock.getLockInfo(&pid, &hostname, &application))
        return false;
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

QString notRunning(SingleInstance::Command command)
{
    if (command == SingleInstance::Command::Toggle)
        return QStringLiteral("Tarnik is not running, so there is no dictation to start or finish. "
                              "Start Tarnik first.");
    if (command == SingleInstance::Command::Cancel)
        return QStringLiteral("Tarnik is not running, so there is no dictation to cancel. Start Tarnik first.");
    return QStringLiteral("Tarnik is not running.");
}

const QString kNoAnswer = QStringLiteral("The running copy of Tarnik did not answer. Quit it and start Tarnik again.");

} // namespace

SingleInstance::SingleInstance(const QString &directory, QObject *parent)
    : QObject(parent), m_directory(directory), m_lock(lockPath(directory))
{
    // A lock is stale only when its process is gone, never because it is old: the
    // running copy holds it for days.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_primary)
        m_lock.unlock();
}

QString SingleInstance::defaultDirectory()
{
    return RuntimeDirectory::location();
}

QString SingleInstance::lockPath(const QString &directory)
{
    return QDir(directory).filePath(QStringLiteral("tarnik.lock"));
}

QString SingleInstance::socketPath(const QString &directory)
{
    return QDir(directory).filePath(QStringLiteral("tarnik.socket"));
}

bool SingleInstance::claim()
{
    if (m_primary)
        return true;
    m_error.clear();
    if (m_directory.isEmpty()) {
        m_error = RuntimeDirectory::unusableText();
        return false;
    }
    if (!QFileInfo::exists(m_directory) && !QDir().mkdir(m_directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        m_error = QStringLiteral("The runtime directory %1 could not be created.").arg(m_directory);
        return false;
    }

    if (!m_lock.tryLock(0)) {
        if (m_lock.error() != QLockFile::LockFailedError)
            m_error = QStringLiteral("The lock file %1 could not be created.").arg(lockPath(m_directory));
        return false;
    }

    // Holding the lock, any socket file left here belongs to a copy that is gone.
    const QString path = socketPath(m_directory);
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        m_error = QStringLiteral("Tarnik could not listen on %1: %2.").arg(path, m_server->errorString());
        delete m_server;
        m_server = nullptr;
        m_lock.unlock();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    m_primary = true;
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!sameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        QTimer::singleShot(kIdleConnectionMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void SingleInstance::read(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestCommand)
            socket->abort();
        return;
    }
    const QByteArray word = socket->readLine(kLongestCommand + 1).trimmed();
    void (SingleInstance::*signal)() = nullptr;
    if (word == wordFor(Command::Show))
        signal = &SingleInstance::showRequested;
    else if (word == wordFor(Command::Toggle))
        signal = &SingleInstance::toggleRequested;
    else if (word == wordFor(Command::Cancel))
        signal = &SingleInstance::cancelRequested;

    socket->write(signal ? "ok\n" : "unknown\n");
    socket->flush();
    socket->disconnectFromServer();
    if (signal)
        emit(this->*signal)();
}

bool SingleInstance::send(Command command, const QString &directory, QString *error)
{
    auto fail = [error](const QString &sentence) {
        if (error)
            *error = sentence;
        return false;
    };
    if (directory.isEmpty() || !lockHolderAlive(lockPath(directory)))
        return fail(notRunning(command));

    // The running copy may hold the lock a moment before it listens.
    QLocalSocket socket;
    const QDeadlineTimer reach(kReachMs);
    for (int attempt = 0; attempt < 30; ++attempt) {
        socket.connectToServer(socketPath(directory));
        if (socket.waitForConnected(int(qMax<qint64>(1, reach.remainingTime()))))
            break;
        socket.abort();
        if (reach.hasExpired() || !lockHolderAlive(lockPath(directory)))
            break;
        QThread::msleep(100);
    }
    if (socket.state() != QLocalSocket::ConnectedState)
        return fail(lockHolderAlive(lockPath(directory)) ? kNoAnswer : notRunning(command));

    socket.write(wordFor(command) + '\n');
    if (!socket.waitForBytesWritten(kAnswerMs))
        return fail(kNoAnswer);
    const QDeadlineTimer answer(kAnswerMs);
    while (!socket.canReadLine() && !answer.hasExpired()) {
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, answer.remainingTime()))))
            break;
    }
    if (!socket.canReadLine())
        return fail(kNoAnswer);
    if (socket.readLine(kLongestCommand + 1).trimmed() != "ok")
        return fail(QStringLiteral("The running copy of Tarnik did not take the command."));
    return true;
}

int SingleInstance::forward(Command command, const QString &directory)
{
    QString error;
    if (send(command, directory, &error))
        return 0;
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return 1;
}
