// The completion server's life cycle: start, adopt or replace it, record its id,
// and stop it. Never signals a process that is not this application's server,
// and never fights a foreign program for the port.

#include "store/modelstore.h"

#include "catalogue/errors.h"
#include "platform/processinspector.h"
#include "store/serverkeyfile.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QUrl>
#include <csignal>

using namespace std::chrono_literals;

namespace {

// Symbolic links resolved where the path exists; a path that does not (such as
// the link target of a deleted executable) stays as it is.
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

QStringList serverArguments(const QString &model, const QString &host, int port, const QString &keyFile)
{
    return {QStringLiteral("--model"),        model,
            QStringLiteral("--n-gpu-layers"), QStringLiteral("99"),
            QStringLiteral("--ctx-size"),     QStringLiteral("4096"),
            QStringLiteral("--parallel"),     QStringLiteral("1"),
            QStringLiteral("--ubatch-size"),  QStringLiteral("64"),
            QStringLiteral("--cache-ram"),    QStringLiteral("0"),
            QStringLiteral("--no-webui"),     QStringLiteral("--no-slots"),
            QStringLiteral("--cors-origins"), QStringLiteral("localhost"),
            QStringLiteral("--host"),         host,
            QStringLiteral("--port"),         QString::number(port),
            // The file, not the key: every account can read a command line.
            QStringLiteral("--api-key-file"), keyFile};
}

} // namespace

QString ModelStore::pidFilePath() const
{
    return QDir(support).filePath(QStringLiteral("run/llama-server.pid"));
}

QString ModelStore::keyFilePath() const
{
    return QDir(support).filePath(QStringLiteral("run/llama-key"));
}

std::optional<pid_t> ModelStore::recordedPid() const
{
    QFile file(pidFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const int pid = QString::fromUtf8(file.read(64)).trimmed().toInt(&ok, 10);
    if (!ok || pid <= 0)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

std::optional<LlamaServer> ModelStore::leftoverServer(const QString &binary) const
{
    const std::optional<pid_t> pid = recordedPid();
    if (!pid)
        return std::nullopt;
    // The handle first: it stays bound to the process that had the id now, so once
    // it is found still running after the checks, they were about that process and
    // not about another that took over a reused id meanwhile.
    const LlamaServer server = LlamaServer::adopted(*pid);
    if (!server.alive())
        return std::nullopt;
    const ProcessInspector &inspector = ProcessInspector::system();
    const std::optional<QString> executable = inspector.executablePath(*pid);
    if (!executable || resolved(*executable) != resolved(binary))
        return std::nullopt;
    // Only the process that holds the port is the server that answers there. Any
    // other, even one running this executable, is neither asked about its model
    // through the port nor signalled on the word of whoever listens on it.
    const int port = QUrl(endpoint).port();
    if (port <= 0 || !inspector.listens(*pid, static_cast<quint16>(port)))
        return std::nullopt;
    if (!server.alive())
        return std::nullopt;
    return server;
}

std::optional<pid_t> ModelStore::staleServer(const QString &binary) const
{
    const ProcessInspector &inspector = ProcessInspector::system();
    const std::optional<pid_t> pid = recordedPid();
    if (!pid || !inspector.exists(*pid))
        return std::nullopt;
    // The kernel keeps at most 15 bytes of a process's name.
    const std::optional<QString> name = inspector.processName(*pid);
    if (!name || *name != QFileInfo(binary).fileName().left(15))
        return std::nullopt;
    const int port = QUrl(endpoint).port();
    if (port <= 0 || !inspector.listens(*pid, static_cast<quint16>(port)))
        return std::nullopt;
    // One running the current executable is a leftover to adopt or replace, not stale.
    const std::optional<QString> executable = inspector.executablePath(*pid);
    if (executable && resolved(*executable) == resolved(binary))
        return std::nullopt;
    return pid;
}

QCoro::Task<LlamaServer> ModelStore::startServer(QString binary, std::shared_ptr<EngineLog> log)
{
    // The store may be destroyed while this waits; every wait is followed by a check.
    const QPointer<ModelStore> self(this);
    const QUrl url(endpoint);
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0)
        throw ModelError(QStringLiteral("Bad engine address %1.").arg(endpoint));
    const QString host = url.host();
    const int port = url.port();
    const QString model = cleanupPath();

    // Every awaited value is taken into a variable first: GCC 12 miscompiles co_await
    // inside short-circuit conditions.
    const std::optional<int> answering = co_await httpStatus(endpoint, QStringLiteral("/health"));
    if (!self)
        throw CancelledError();
    if (answering) {
        // Something holds the port: this application's server from an earlier launch,
        // or a foreign program.
        const std::optional<LlamaServer> leftover = leftoverServer(binary);
        if (leftover) {
            const bool keep = co_await privateWithKeyServing(model);
            if (!self)
                throw CancelledError();
            if (keep) {
                m_keyOwner = leftover->pid();
                co_return co_await loadedStarting(*leftover);
            }
        }

        pid_t earlierPid = 0;
        std::shared_ptr<ProcessHandle> earlier;
        if (leftover) {
            earlierPid = leftover->pid();
            earlier = leftover->handle();
        } else if (const std::optional<pid_t> stale = staleServer(binary)) {
            earlierPid = *stale;
            earlier = ProcessHandle::open(*stale);
        } else {
            throw ModelError(QStringLiteral("Port %1 is already in use by something other than Tarnik's engine. "
                                            "Quit that listener and retry.")
                                 .arg(port));
        }
        if (log)
            log->write(QStringLiteral("Stopping the engine an earlier Tarnik launch left running (pid %1).\n")
                           .arg(earlierPid));
        co_await end(earlier);
        if (!self)
            throw CancelledError();
        QFile::remove(pidFilePath());
        for (int probe = 0; probe < 40; ++probe) {
            const std::optional<int> status = co_await httpStatus(endpoint, QStringLiteral("/health"));
            if (!self)
                throw CancelledError();
            if (!status)
                break;
            co_await QCoro::sleepFor(100ms);
            if (!self)
                throw CancelledError();
        }
    }

    // A new key for every server: one that an earlier server's reader may have seen
    // is of no use against this one.
    const QByteArray key = ServerKeyFile::make();
    ServerKeyFile::write(keyFilePath(), key);
    m_key = key;
    m_keyOwner = 0;

    auto process = std::make_unique<QProcess>();
    process->setProgram(binary);
    process->setArguments(serverArguments(model, host, port, keyFilePath()));
    process->setStandardInputFile(QProcess::nullDevice());
    if (log) {
        log->attach(*process);
    } else {
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
    }
    // On Linux QProcess learns the outcome of exec at once; awaiting "started" instead
    // would wait out its whole time-out when exec fails.
    process->start();
    if (!process->waitForStarted(5000)) {
        QFile::remove(keyFilePath());
        throw SystemError(QStringLiteral("The cleanup engine %1 could not be started: %2.")
                              .arg(binary, process->errorString()));
    }
    const LlamaServer server = LlamaServer::spawned(std::move(process));
    m_keyOwner = server.pid();

    // Without the record a later launch cannot recognise this server, but it still
    // serves this one: failures are ignored.
    QDir().mkpath(QFileInfo(pidFilePath()).path());
    QSaveFile record(pidFilePath());
    if (record.open(QIODevice::WriteOnly)) {
        record.write(QByteArray::number(server.pid()));
        record.commit();
    }

    try {
        co_return co_await loadedStarting(server);
    } catch (...) {
        // A destroyed store has already stopped the server it was starting.
        if (self)
            stopServer(server);
        throw;
    }
}

QCoro::Task<LlamaServer> ModelStore::loadedStarting(LlamaServer server)
{
    const QPointer<ModelStore> self(this);
    m_starting = server;
    const auto unmark = qScopeGuard([this, self] {
        if (self)
            m_starting.reset();
    });
    co_return co_await loaded(server);
}

void ModelStore::stopServer(const LlamaServer &server)
{
    QFile::remove(pidFilePath());
    // Only the key of the server in use: an older server stopped late must not take
    // the key away from the one that replaced it.
    if (m_keyOwner != 0 && server.pid() == m_keyOwner) {
        QFile::remove(keyFilePath());
        m_keyOwner = 0;
    }
    const std::shared_ptr<ProcessHandle> &handle = server.handle();
    if (!handle || !handle->running())
        return;
    handle->signal(SIGTERM);
    ProcessHandle::killLater(handle, 3s);
}

QCoro::Task<> ModelStore::end(std::shared_ptr<ProcessHandle> process)
{
    if (!process || !process->running())
        co_return;
    process->signal(SIGTERM);
    for (int poll = 0; poll < 40 && process->running(); ++poll)
        co_await QCoro::sleepFor(100ms);
    if (process->running())
        process->signal(SIGKILL);
}
