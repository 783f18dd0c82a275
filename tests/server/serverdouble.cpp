/*
 * Runs the completion-server double as a child process with its control file, event log and key
 * file in a private temporary directory, and gives tests blocking HTTP helpers. Each helper sends
 * through one shared network manager and then waits in a local event loop until the reply finishes
 * or a time-out passes. start() launches the double with an environment that points it at the
 * directory and records its pid in a suite-wide list. survivors() later polls that list and kills
 * whatever still runs.
 */
#include "serverdouble.h"

#include "../support/llamacommandline.h"

#include "platform/processhandle.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <unistd.h>
#include <vector>

namespace {

// Quits on whichever comes first, the reply's finished signal or timeoutMs. An unfinished reply is
// aborted and leaves the Answer without a status. A finished reply with no HTTP status, such as a
// refused connection, also has none. An HTTP error still carries its status and body.
ServerDouble::Answer exchange(QNetworkReply *reply, int timeoutMs)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    ServerDouble::Answer answer;
    if (!reply->isFinished()) {
        reply->abort();
    } else {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            answer.status = status.toInt();
        answer.body = reply->readAll();
    }
    reply->deleteLater();
    return answer;
}

// One manager for the whole test process, built on first use. The proxy is set to none on every
// call, so loopback requests never go through a proxy.
QNetworkAccessManager &network()
{
    static QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    return manager;
}

// The parent's id from /proc/PID/stat: "pid (comm) state ppid ...".
pid_t parentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces or ')', so fields are counted after the last ')'. Example:
    // "812 (a b) S 77 ..." leaves "S 77 ...", and element 1 is 77. An unreadable file or a missing
    // field gives 0.
    const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return static_cast<pid_t>(rest.value(1).toInt());
}

std::vector<std::shared_ptr<ProcessHandle>> &tracked()
{
    static std::vector<std::shared_ptr<ProcessHandle>> handles;
    return handles;
}

} // namespace

ServerDouble::ServerDouble(quint16 port) : m_port(port)
{
}

ServerDouble::~ServerDouble()
{
    // Only the double this fixture started is killed here. Processes started through the code
    // under test are left to survivors().
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString ServerDouble::binary()
{
    return QStringLiteral(TARNIK_DOUBLES_DIR "/llama-server");
}

quint16 ServerDouble::freePort()
{
    return TestLoopback::freePort();
}

QStringList ServerDouble::arguments(const QString &model, quint16 port, const QString &keyFile)
{
    return TestLoopback::llamaServerArguments(model, port, keyFile);
}

ServerDouble::Answer ServerDouble::get(const QString &url, int timeoutMs)
{
    return exchange(network().get(QNetworkRequest(QUrl(url))), timeoutMs);
}

ServerDouble::Answer ServerDouble::post(const QString &url, const QByteArray &body, int timeoutMs)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return exchange(network().post(request, body), timeoutMs);
}

ServerDouble::Answer ServerDouble::send(const QByteArray &method, const QString &url,
                                        const QList<std::pair<QByteArray, QByteArray>> &headers,
                                        const QByteArray &body, int timeoutMs)
{
    QNetworkRequest request{QUrl(url)};
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return exchange(network().sendCustomRequest(request, method, body), timeoutMs);
}

std::pair<QByteArray, QByteArray> ServerDouble::bearer(const QByteArray &key)
{
    return {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key};
}

QString ServerDouble::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString ServerDouble::controlPath() const
{
    return m_dir.filePath(QStringLiteral("control.json"));
}

QString ServerDouble::logPath() const
{
    return m_dir.filePath(QStringLiteral("events.jsonl"));
}

QString ServerDouble::keyPath() const
{
    return m_dir.filePath(QStringLiteral("llama-key"));
}

void ServerDouble::writeKey(const QByteArray &key) const
{
    QFile file(keyPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(key + '\n');
    // Permissions are set after writing, so the key file ends up readable and writable by the
    // owner only.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

void ServerDouble::setControl(const QJsonObject &control) const
{
    QFile file(controlPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(control).toJson(QJsonDocument::Compact));
}

QProcessEnvironment ServerDouble::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LLAMA_DOUBLE_CONTROL"), controlPath());
    environment.insert(QStringLiteral("LLAMA_DOUBLE_LOG"), logPath());
    return environment;
}

QProcess &ServerDouble::start(std::optional<QStringList> args)
{
    // A second start() replaces the previous QProcess object. That process stays in the tracked
    // list if it was registered.
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment());
    m_process->setProgram(m_program);
    // By default the double gets the fixture's port and the "/models/cleanup.gguf" model, with no
    // key file.
    m_process->setArguments(args.value_or(arguments(QStringLiteral("/models/cleanup.gguf"), m_port)));
    m_process->start();
    // A process that has not started within 5 seconds is returned without being tracked.
    if (m_process->waitForStarted(5000))
        track(static_cast<pid_t>(m_process->processId()));
    return *m_process;
}

bool ServerDouble::waitForPort(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Any HTTP status counts as up, even an error. Each probe waits at most 1 second, with 50
        // ms between probes.
        if (get(url() + QStringLiteral("/health"), 1000).status)
            return true;
        QThread::msleep(50);
    }
    return false;
}

QList<QJsonObject> ServerDouble::events(const QString &kind) const
{
    QList<QJsonObject> found;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Blank or malformed lines parse to an empty object and are skipped. An empty kind keeps
        // every event.
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (!event.isEmpty() && (kind.isEmpty() || event.value(QLatin1String("event")).toString() == kind))
            found.append(event);
    }
    return found;
}

void ServerDouble::track(pid_t pid)
{
    // Only this process's own children: an id whose process has already gone may
    // name someone else's by now, and this suite must never signal that.
    std::shared_ptr<ProcessHandle> handle = ProcessHandle::open(pid);
    // A handle that cannot be opened, or a process whose parent is not this one, is not tracked.
    if (handle && parentOf(pid) == ::getpid())
        tracked().push_back(std::move(handle));
}

QList<pid_t> ServerDouble::survivors(int timeoutMs)
{
    QList<pid_t> alive;
    QDeadlineTimer deadline(timeoutMs);
    // The do-while checks at least once, even with a zero time-out. Handles are never removed, so
    // every call rechecks all of them.
    do {
        // Children of this process are collected by Qt's event loop.
        QCoreApplication::processEvents();
        alive.clear();
        for (const auto &handle : tracked()) {
            if (handle->running())
                alive.append(handle->pid());
        }
        if (alive.isEmpty())
            return alive;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    // Once the deadline passes, SIGKILL goes through every tracked handle. The returned list names
    // those still running at the last check.
    for (const auto &handle : tracked())
        handle->signal(SIGKILL);
    return alive;
}
