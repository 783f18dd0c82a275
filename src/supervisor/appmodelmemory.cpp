// Memory pressure while dictation runs: under a warning the cleanup model is kept
// while the user dictates and unloaded after a stretch without dictation; under
// critical pressure it is unloaded at once. While it is unloaded, a marker tells
// Scrivel to type transcripts as heard. Back at normal the model is reloaded.

#include "supervisor/appmodel.h"

#include "catalogue/errors.h"
#include "store/modelstore.h"
#include "store/processvalues.h"
#include "supervisor/droptimer.h"
#include "supervisor/runtimefiles.h"

#include <QFile>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kWarningText = QStringLiteral(
    "Your computer is low on memory. Cleanup continues while you dictate; after three minutes without "
    "dictation Tarnik unloads its cleanup model to free memory.");
const QString kUnloadedText = QStringLiteral(
    "Your computer is low on memory, so Tarnik unloaded its cleanup model. Dictation still works but types "
    "your words as heard until memory frees up.");

} // namespace

void AppModel::watchMemory()
{
    endMemoryWatch();
    if (!memorySource)
        return;
    m_pressure = memorySource();
    if (!m_pressure)
        return;
    QPointer<AppModel> self(this);
    m_pressure->onChange = [self](MemoryLevel level) {
        if (self)
            self->memory(level);
    };
    m_pressure->start();
    // The source announces changes only; the machine may already be short.
    memory(m_pressure->currentLevel());
}

void AppModel::endMemoryWatch()
{
    if (m_pressure) {
        m_pressure->onChange = nullptr;
        m_pressure->cancel();
        m_pressure.reset();
    }
    m_memoryLevel = MemoryLevel::Normal;
    cancelIdleUnload();
    m_cleanupOff = false;
    RuntimeFiles::removeQuietly(m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::cleanupPaused));
}

void AppModel::memory(MemoryLevel level)
{
    if (level == m_memoryLevel)
        return;
    m_memoryLevel = level;
    switch (level) {
    case MemoryLevel::Normal:
        cancelIdleUnload();
        if (m_cleanupOff) {
            setStatus(QStringLiteral("Memory freed up. Reloading the ") + m_values.models->tier.label +
                      QStringLiteral(" model…"));
            // Not kept: the reload re-checks everything after each wait.
            [[maybe_unused]] auto task = resumeCleanup();
        } else {
            setStatus(readyLine());
        }
        break;
    case MemoryLevel::Warning:
        if (m_cleanupOff)
            break;
        setStatus(kWarningText);
        if (readState() == QLatin1String("idle"))
            scheduleIdleUnload();
        break;
    case MemoryLevel::Critical:
        pauseCleanup();
        break;
    }
}

void AppModel::scheduleIdleUnload()
{
    cancelIdleUnload();
    m_idleUnload = new QTimer(this);
    m_idleUnload->setSingleShot(true);
    m_idleUnload->setInterval(idleUnloadDelay);
    connect(m_idleUnload, &QTimer::timeout, this, &AppModel::idleUnloadDue);
    m_idleUnload->start();
}

void AppModel::idleUnloadDue()
{
    dropTimer(m_idleUnload);
    // A dictation that began in the meantime keeps the model; the next idle re-arms.
    if (m_memoryLevel != MemoryLevel::Normal && readState() == QLatin1String("idle"))
        pauseCleanup();
}

void AppModel::cancelIdleUnload()
{
    dropTimer(m_idleUnload);
}

void AppModel::pauseCleanup()
{
    cancelIdleUnload();
    if (m_cleanupOff)
        return;
    m_cleanupOff = true;
    // Before the server goes, so a Scrivel run starting now does not ask it.
    writePauseMarker();
    setStatus(kUnloadedText);
    unloadCleanup();
}

void AppModel::writePauseMarker()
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

QString AppModel::unloadedText()
{
    return kUnloadedText;
}

void AppModel::removePauseMarker()
{
    RuntimeFiles::removeQuietly(m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::cleanupPaused));
}

QCoro::Task<> AppModel::resumeCleanup()
{
    // A server being restarted after it died takes the port; its restart ends the
    // pause itself when memory is back to normal by then.
    if (m_reloading || m_server || m_serverRestarting)
        co_return;
    QPointer<AppModel> self(this);
    ModelStore *models = m_values.models.get();  // outlives the model
    m_reloading = true;

    // The old server must really be gone before a new one takes its port.
    co_await endingFinished();
    if (!self)
        co_return;

    QString failure;
    const std::optional<LlamaServer> started = co_await startWantedServer(
        models, m_values.engines.llamaServer.path, m_log, [&] { return self && m_ready && m_cleanupOff; }, failure);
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
            if (!m_ready || !m_cleanupOff) {
                m_reloading = false;
                co_return;
            }
            if (m_memoryLevel != MemoryLevel::Normal) {
                // The pressure came back during the reload: give the memory back again.
                unloadCleanup();
                setStatus(kUnloadedText);
            } else {
                m_cleanupOff = false;
                removePauseMarker();
                setStatus(readyLine());
            }
            m_reloading = false;
            co_return;
        }
    }

    if (m_ready) {
        stop();
        setFailed(true);
        setStatus(failure);
    }
    m_reloading = false;
}
