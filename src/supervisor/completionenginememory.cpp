// Memory pressure while dictation runs: under a warning the cleanup model is kept
// while the user dictates and unloaded after a stretch without dictation; under
// critical pressure it is unloaded at once. While it is unloaded, a marker tells
// Scrivel to type transcripts as heard. Back at normal the model is reloaded.

#include "supervisor/completionengine.h"

#include "catalogue/errors.h"
#include "store/modelstore.h"
#include "store/processvalues.h"
#include "supervisor/droptimer.h"
#include "supervisor/endingprocesses.h"
#include "supervisor/runtimefiles.h"

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void CompletionEngine::watchMemory()
{
    endMemoryWatch();
    if (!memorySource)
        return;
    m_pressure = memorySource();
    if (!m_pressure)
        return;
    QPointer<CompletionEngine> self(this);
    m_pressure->onChange = [self](MemoryLevel level) {
        if (self)
            self->memory(level);
    };
    m_pressure->start();
    // The source announces changes only; the machine may already be short.
    memory(m_pressure->currentLevel());
}

void CompletionEngine::endMemoryWatch()
{
    if (m_pressure) {
        m_pressure->onChange = nullptr;
        m_pressure->cancel();
        m_pressure.reset();
    }
    m_memoryLevel = MemoryLevel::Normal;
    cancelIdleUnload();
    m_cleanupOff = false;
    removePauseMarker();
}

StatusFacts::Memory CompletionEngine::memoryFacts() const
{
    // A reload under way stays one until it ends, whatever the pressure does meanwhile:
    // its end unloads the model again when the pressure came back.
    if (m_cleanupOff)
        return m_reloading || m_memoryLevel == MemoryLevel::Normal ? StatusFacts::Memory::Reloading
                                                                   : StatusFacts::Memory::Unloaded;
    return m_memoryLevel == MemoryLevel::Warning ? StatusFacts::Memory::Warning : StatusFacts::Memory::Normal;
}

void CompletionEngine::memory(MemoryLevel level)
{
    if (level == m_memoryLevel)
        return;
    m_memoryLevel = level;
    switch (level) {
    case MemoryLevel::Normal:
        cancelIdleUnload();
        if (m_cleanupOff) {
            // Not kept: the reload re-checks everything after each wait.
            [[maybe_unused]] auto task = resume();
        }
        break;
    case MemoryLevel::Warning:
        if (m_cleanupOff)
            break;
        if (engineState && engineState() == QLatin1String("idle"))
            scheduleIdleUnload();
        break;
    case MemoryLevel::Critical:
        pause();
        break;
    }
    emit changed();
}

void CompletionEngine::engineStateRead(const QString &state, bool changed)
{
    // Under a warning, the idle unload counts only while no dictation runs.
    if (!changed || m_memoryLevel != MemoryLevel::Warning || m_cleanupOff)
        return;
    if (state == QLatin1String("idle"))
        scheduleIdleUnload();
    else
        cancelIdleUnload();
}

void CompletionEngine::scheduleIdleUnload()
{
    cancelIdleUnload();
    m_idleUnload = new QTimer(this);
    m_idleUnload->setSingleShot(true);
    m_idleUnload->setInterval(idleUnloadDelay);
    connect(m_idleUnload, &QTimer::timeout, this, &CompletionEngine::idleUnloadDue);
    m_idleUnload->start();
}

void CompletionEngine::idleUnloadDue()
{
    dropTimer(m_idleUnload);
    // A dictation that began in the meantime keeps the model; the next idle re-arms.
    if (m_memoryLevel != MemoryLevel::Normal && engineState && engineState() == QLatin1String("idle")) {
        pause();
        emit changed();
    }
}

void CompletionEngine::cancelIdleUnload()
{
    dropTimer(m_idleUnload);
}

void CompletionEngine::pause()
{
    cancelIdleUnload();
    if (m_cleanupOff)
        return;
    m_cleanupOff = true;
    // Before the server goes, so a Scrivel run starting now does not ask it.
    writePauseMarker();
    unload();
}

void CompletionEngine::writePauseMarker()
{
    const QByteArray path =
        QFile::encodeName(m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::cleanupPaused));
    ::unlink(path.constData());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only its existence counts; a marker that cannot be written is not reported.
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

void CompletionEngine::removePauseMarker()
{
    RuntimeFiles::removeQuietly(m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::cleanupPaused));
}

QCoro::Task<> CompletionEngine::resume()
{
    // A server being restarted after it died takes the port; its restart ends the
    // pause itself when memory is back to normal by then.
    if (m_reloading || m_server || m_restarting)
        co_return;
    QPointer<CompletionEngine> self(this);
    ModelStore *models = m_values.models.get();  // outlives this object
    m_reloading = true;

    // The old server must really be gone before a new one takes its port.
    co_await m_ending.finished(m_timing.endingChecks, m_timing.endingPause);
    if (!self)
        co_return;

    QString failure;
    const QString binary = m_values.engines.llamaServer.path;
    const std::function<bool()> wanted = [self] { return self && self->m_ready && self->m_cleanupOff; };
    const std::optional<LlamaServer> started = co_await startWanted(models, binary, m_log, wanted, failure);
    if (!self)
        co_return;
    if (!started && failure.isEmpty()) {
        // Dictation was stopped meanwhile: nobody wanted that server.
        m_reloading = false;
        co_return;
    }

    if (started) {
        m_server = started;
        bool warm = false;
        try {
            const bool answered = co_await models->warmUp();
            warm = answered;
        } catch (const std::exception &error) {
            failure = describe(error);
        }
        if (!self)
            co_return;
        if (failure.isEmpty() && !warm)
            failure = QStringLiteral("The bundled cleanup model could not be loaded. See engine.log.");
        if (failure.isEmpty()) {
            m_reloading = false;
            if (!m_ready || !m_cleanupOff)
                co_return;
            if (m_memoryLevel != MemoryLevel::Normal) {
                // The pressure came back during the reload: give the memory back again.
                unload();
            } else {
                m_cleanupOff = false;
                removePauseMarker();
            }
            emit changed();
            co_return;
        }
    }

    m_reloading = false;
    if (m_ready)
        emit failed(failure);
}
