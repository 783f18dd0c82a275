#include "supervisor/completionengine.h"

#include "catalogue/cleanuppace.h"
#include "catalogue/errors.h"
#include "store/enginelog.h"
#include "store/modelstore.h"
#include "store/processvalues.h"
#include "supervisor/droptimer.h"
#include "supervisor/endingprocesses.h"
#include "supervisor/launchproblem.h"
#include "supervisor/processexit.h"

#include <QFile>
#include <QPointer>
#include <QTimer>

CompletionEngine::CompletionEngine(ProcessValues &values, SupervisorTiming timing, EndingProcesses &ending,
                                   QObject *parent)
    : QObject(parent), m_values(values), m_timing(timing), m_ending(ending)
{
}

CompletionEngine::~CompletionEngine()
{
    // The store outlives the supervisor; no server outlives a supervisor destroyed
    // without a stop.
    if (m_server)
        m_values.models->stopServer(*m_server);
}

QCoro::Task<bool> CompletionEngine::load()
{
    QPointer<CompletionEngine> self(this);
    ModelStore *models = m_values.models.get();  // outlives this object
    LlamaServer server = co_await models->startServer(m_values.engines.llamaServer.path, m_log);
    if (!self) {
        // Nobody is left to stop it later.
        models->stopServer(server);
        co_return false;
    }
    m_server = server;

    const bool warm = co_await models->warmUp();
    if (!self)
        co_return false;
    if (!warm)
        throw LaunchProblem(QStringLiteral("The bundled cleanup model could not be loaded. See engine.log."));
    const std::optional<CleanupSpeed> speed = co_await models->measureSpeed();
    if (!self)
        co_return false;
    m_servedSpeed = speed;
    if (m_servedSpeed) {
        // The server's own timings hold wherever it ran the model; on a GPU they are
        // what the next start chooses by, in place of the CPU's bandwidth.
        QFile serverLog(m_log->path());
        const bool gpu = serverLog.open(QIODevice::ReadOnly)
            && ModelStore::offloadedToGpu(QString::fromUtf8(serverLog.readAll()));
        models->keepSpeed(*m_servedSpeed, gpu);
        m_log->write(QString::asprintf("Cleanup speed%s: %.1f tokens/s generating, %.0f tokens/s reading: ",
                                       gpu ? " on the GPU" : "", m_servedSpeed->generation, m_servedSpeed->prompt)
                     + CleanupPace::waitText(CleanupPace::waitSeconds(*m_servedSpeed, CleanupPace::budgetWords))
                     + QStringLiteral(" for a 40-word dictation.\n"));
    }
    co_return true;
}

void CompletionEngine::unload()
{
    if (!m_server)
        return;
    end(*m_server);
    m_server.reset();
}

void CompletionEngine::end(const LlamaServer &server)
{
    // Servers ended by earlier unloads are forgotten here, not only at the next stop:
    // dictation may run for weeks through many unloads, and each entry holds a
    // process handle (a descriptor) and the server's process object.
    m_ending.prune();
    m_values.models->stopServer(server);
    // The copy keeps a spawned server's QProcess alive for its grace period.
    m_ending.add(EndingProcess{server.pid(),
                               [server] { return server.handle() ? server.handle()->running() : server.alive(); },
                               server.handle()});
}

bool CompletionEngine::gone() const
{
    // Down on purpose while cleanup is paused for memory.
    return !m_cleanupOff && !(m_server && m_server->alive());
}

bool CompletionEngine::forgetExited()
{
    if (!m_server)
        return false;
    if (m_log) {
        const QString how = m_server->kind() == LlamaServer::Kind::Spawned
                                ? howProcessEnded(m_server->process())
                                : QStringLiteral("has exited (an earlier launch started it, so its status is not "
                                                 "known here)");
        m_log->write(QStringLiteral("The completion server (pid %1) %2.\n").arg(m_server->pid()).arg(how));
    }
    // Its records go with it: the pid file, and the key nothing can use any more.
    // The process is gone, so nothing is signalled.
    m_values.models->stopServer(*m_server);
    m_server.reset();
    return true;
}

// ---- Restart after a crash ----------------------------------------------------------------------

void CompletionEngine::beginRestart(std::chrono::milliseconds delay)
{
    m_restarting = true;
    // Scrivel types transcripts as heard instead of waiting for a server that is not there.
    writePauseMarker();
    emit changed();

    const int generation = m_generation;
    armOnce(this, m_restartTimer, delay, [this, generation] {
        [[maybe_unused]] auto task = restart(generation);
    });
}

void CompletionEngine::cancelRestarts()
{
    ++m_generation;
    dropTimer(m_restartTimer);
    m_restarting = false;
}

QCoro::Task<std::optional<LlamaServer>> CompletionEngine::startWanted(ModelStore *models, QString binary,
                                                                      std::shared_ptr<EngineLog> log,
                                                                      std::function<bool()> wanted, QString &failure)
{
    std::optional<LlamaServer> started;
    try {
        LlamaServer server = co_await models->startServer(std::move(binary), std::move(log));
        started = server;
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (started && !wanted()) {
        models->stopServer(*started);
        started.reset();
    }
    co_return started;
}

QCoro::Task<> CompletionEngine::restart(int generation)
{
    QPointer<CompletionEngine> self(this);
    ModelStore *models = m_values.models.get();  // outlives this object
    const std::function<bool()> current = [self, generation] {
        return self && self->m_generation == generation && self->m_ready;
    };
    if (!current())
        co_return;

    QString failure;
    const QString binary = m_values.engines.llamaServer.path;
    const std::optional<LlamaServer> started = co_await startWanted(models, binary, m_log, current, failure);
    if (!current())
        co_return;
    if (!started) {
        if (m_log)
            m_log->write(failure + QLatin1Char('\n'));
        m_restarting = false;  // the next health check asks the policy again
        co_return;
    }
    m_server = started;

    bool warm = false;
    try {
        const bool answered = co_await models->warmUp();
        warm = answered;
    } catch (const std::exception &) {
    }
    if (!current())
        co_return;
    m_restarting = false;
    // Memory ran short meanwhile and the pause took this server down again.
    if (!m_server || m_server->pid() != started->pid()) {
        if (m_cleanupOff && m_memoryLevel == MemoryLevel::Normal) {
            [[maybe_unused]] auto task = resume();
        }
        emit changed();
        co_return;
    }
    if (!warm) {
        if (m_log)
            m_log->write(QStringLiteral("The restarted completion server could not load the cleanup model.\n"));
        unload();  // the next health check finds it gone and asks the policy again
        co_return;
    }
    if (m_log)
        m_log->write(QStringLiteral("The completion server restarted (pid %1).\n").arg(m_server->pid()));
    if (m_cleanupOff && m_memoryLevel != MemoryLevel::Normal) {
        // Paused for memory while it restarted: give the memory back.
        unload();
        emit changed();
        co_return;
    }
    m_cleanupOff = false;
    removePauseMarker();
    emit changed();
}
