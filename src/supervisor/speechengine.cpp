#include "supervisor/speechengine.h"

#include "catalogue/errors.h"
#include "platform/processhandle.h"
#include "store/enginelog.h"
#include "store/processvalues.h"
#include "supervisor/droptimer.h"
#include "supervisor/endingprocesses.h"
#include "supervisor/managedconfig.h"
#include "supervisor/overlayline.h"
#include "supervisor/processexit.h"
#include "supervisor/runtimefiles.h"
#include "supervisor/statefilewatch.h"

#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

SpeechEngine::SpeechEngine(ProcessValues &values, SupervisorTiming timing, EndingProcesses &ending,
                           std::function<QProcessEnvironment()> environment, QObject *parent)
    : QObject(parent), m_values(values), m_timing(timing), m_ending(ending), m_environment(std::move(environment))
{
}

SpeechEngine::~SpeechEngine()
{
    // The application quits through a stop; this only makes sure no daemon outlives
    // a supervisor destroyed without one.
    if (m_daemon && m_daemon->running() && m_daemon->handle)
        m_daemon->handle->signal(SIGKILL);
}

bool SpeechEngine::Process::running() const
{
    if (handle)
        return handle->running();
    return process && process->state() != QProcess::NotRunning;
}

std::shared_ptr<QProcess> SpeechEngine::spawn(const QString &executable, const QStringList &arguments)
{
    // Collect an exited process before deleting it: QProcess's destructor would
    // otherwise kill and wait for a process it has not yet seen end.
    std::shared_ptr<QProcess> process(new QProcess, [](QProcess *p) {
        if (p->state() != QProcess::NotRunning)
            p->waitForFinished(100);
        delete p;
    });
    process->setProgram(executable);
    process->setArguments(arguments);
    process->setProcessEnvironment(m_environment());
    process->setStandardInputFile(QProcess::nullDevice());
    // A speech engine must not outlive Tarnik: after a crash or a kill it would go on
    // holding the microphone (and typing what it heard) beside the daemon of the next
    // launch, both writing the one state file. The kernel asks it to end instead.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Tarnik was already gone before the request was made.
        if (::getppid() != parent)
            ::_exit(127);
    });
    if (m_log) {
        m_log->attach(*process);
    } else {
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
    }
    process->start();
    if (!process->waitForStarted())
        throw SystemError(QStringLiteral("%1 could not be started: %2.")
                              .arg(QFileInfo(executable).fileName(), process->errorString()));
    return process;
}

void SpeechEngine::startDaemon()
{
    Process daemon;
    daemon.process = spawn(m_values.engines.voxtype.path, {QStringLiteral("--config"),
                                                          ManagedConfig::path(m_values.support),
                                                          QStringLiteral("daemon")});
    daemon.handle = ProcessHandle::open(static_cast<pid_t>(daemon.process->processId()));
    m_daemon = std::move(daemon);
}

QCoro::Task<SpeechEngine::Loading> SpeechEngine::untilIdle(std::function<bool()> wanted)
{
    QPointer<SpeechEngine> self(this);
    // The first check comes at once: an engine that is already idle costs no pause.
    for (int checks = 0;;) {
        if (!m_daemon || !m_daemon->running())
            co_return Loading::Exited;
        if (readState() == QLatin1String("idle"))
            co_return Loading::Idle;
        co_await QCoro::sleepFor(m_timing.idlePause);
        if (!self || !wanted())
            co_return Loading::Abandoned;
        if (++checks == m_timing.idleChecks)
            co_return Loading::TooSlow;
    }
}

bool SpeechEngine::running() const
{
    return m_daemon && m_daemon->running();
}

pid_t SpeechEngine::pid() const
{
    return m_daemon && m_daemon->process ? static_cast<pid_t>(m_daemon->process->processId()) : 0;
}

void SpeechEngine::end()
{
    m_ending.prune();
    if (m_daemon && m_daemon->running()) {
        const Process daemon = *m_daemon;
        if (daemon.handle)
            daemon.handle->signal(SIGTERM);
        else
            daemon.process->terminate();
        // The entry keeps the QProcess alive: destroying it would kill the daemon at once.
        m_ending.add(EndingProcess{static_cast<pid_t>(daemon.process->processId()),
                                   [daemon] { return daemon.running(); }, daemon.handle});
        ProcessHandle::killLater(daemon.handle, m_timing.killGrace);
    }
    m_daemon.reset();
}

bool SpeechEngine::forgetExited()
{
    if (!m_daemon)
        return false;
    // The handle keeps the id; the QProcess forgets it once the process has ended.
    const pid_t id = m_daemon->handle ? m_daemon->handle->pid() : pid();
    if (m_log)
        m_log->write(QStringLiteral("VoxType (pid %1) %2.\n").arg(id).arg(howProcessEnded(m_daemon->process)));
    m_daemon.reset();
    return true;
}

QString SpeechEngine::readState() const
{
    return RuntimeFiles::readTrimmed(m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::stateFile));
}

// ---- Dictation ----------------------------------------------------------------------------

void SpeechEngine::toggle()
{
    const QString state = readState();
    // A press while the engine transcribes, types (or says nothing sensible) is ignored.
    if (state != QLatin1String("idle") && state != QLatin1String("recording"))
        return;
    m_holdStartPending = m_stopAfterStart = false;
    if (state == QLatin1String("idle"))
        RuntimeFiles::removeQuietly(cancelMarker());
    record(QStringLiteral("toggle"));
}

void SpeechEngine::holdPressed()
{
    if (readState() != QLatin1String("idle"))
        return;
    m_stopAfterStart = false;
    RuntimeFiles::removeQuietly(cancelMarker());
    m_holdStartPending = record(QStringLiteral("start"));
}

void SpeechEngine::holdReleased()
{
    if (readState() == QLatin1String("recording")) {
        m_holdStartPending = m_stopAfterStart = false;
        record(QStringLiteral("stop"));
        return;
    }
    // A quick tap: the keys came up before the engine began recording. The recording
    // is ended as soon as it begins, instead of running on with nobody holding the keys.
    if (m_holdStartPending)
        m_stopAfterStart = true;
}

bool SpeechEngine::cancel(bool activeBefore)
{
    // The engine may rewrite its state file in place: read between the truncation
    // and the write it is empty, and an Escape pressed just as the state changes
    // (the keys of hold to talk coming up, say) would be lost. An empty read goes by
    // what was last seen.
    const QString state = readState();
    if (!(OverlayLine::dictating(state) || (state.isEmpty() && activeBefore)))
        return false;
    m_holdStartPending = m_stopAfterStart = false;
    // The mark tells a Scrivel run of this dictation to give up and keep nothing; the
    // engine's own cancel makes sure nothing is typed. It stays until the next
    // dictation is started, since that run may still be starting when the engine is
    // back to idle.
    RuntimeFiles::writeQuietly(cancelMarker(), QByteArrayLiteral("cancelled"));
    record(QStringLiteral("cancel"));
    return true;
}

bool SpeechEngine::record(const QString &command)
{
    try {
        const std::shared_ptr<QProcess> process =
            spawn(m_values.engines.voxtype.path,
                  {QStringLiteral("--config"), ManagedConfig::path(m_values.support), QStringLiteral("record"),
                   command});
        // Not waited for, but kept until it ends: dropping a running QProcess would
        // kill it. It is released after its finished signal has been delivered.
        QProcess *raw = process.get();
        auto *keeper = new std::shared_ptr<QProcess>(process);
        QObject::connect(raw, &QProcess::finished, raw, [keeper] {
            QTimer::singleShot(0, [keeper] { delete keeper; });
        });
        return true;
    } catch (const std::exception &error) {
        emit commandFailed(describe(error));
        return false;
    }
}

QString SpeechEngine::cancelMarker() const
{
    return m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::dictationCancelled);
}

void SpeechEngine::setDictationActive(bool active)
{
    if (m_dictationActive == active)
        return;
    m_dictationActive = active;
    emit dictationActiveChanged(active);
}

void SpeechEngine::startWatching()
{
    delete m_watcher;
    m_watcher = StateFileWatch::create(
        m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::stateFile), this);
    // Without a watch the overlay is never shown; toggling still works.
    if (!m_watcher)
        return;
    connect(m_watcher, &StateFileWatch::changed, this, &SpeechEngine::stateChanged);
    emit stateChanged();
}

void SpeechEngine::follow(const QString &state)
{
    const bool recording = state == QLatin1String("recording");
    if (recording && m_lastState != QLatin1String("recording")) {
        if (std::exchange(m_stopAfterStart, false))
            record(QStringLiteral("stop"));
        m_holdStartPending = false;
    }
    m_lastState = state;
    // An unknown word changes nothing here either: only the engine's known states count.
    if (OverlayLine::dictating(state))
        setDictationActive(true);
    else if (state == QLatin1String("idle"))
        setDictationActive(false);
}

void SpeechEngine::endFollowing()
{
    m_holdStartPending = m_stopAfterStart = false;
    setDictationActive(false);
    delete m_watcher;
    m_watcher = nullptr;
    m_lastState.clear();
}

// ---- Restarts ---------------------------------------------------------------------------------

void SpeechEngine::beginRestart(std::chrono::milliseconds delay, bool dictationLost)
{
    m_restart = dictationLost ? StatusFacts::SpeechRestart::CrashedMidDictation : StatusFacts::SpeechRestart::Crashed;
    // Nothing follows the dead engine's state any more; the restart watches afresh.
    endFollowing();
    emit restartBegan();

    const int generation = m_generation;
    armOnce(this, m_restartTimer, delay, [this, generation] {
        [[maybe_unused]] auto task = restart(generation);
    });
}

void SpeechEngine::removeRuntimeMarks() const
{
    // An old word in the state file must not pass for the new engine's "idle".
    RuntimeFiles::removeQuietly(m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::stateFile));
    RuntimeFiles::removeQuietly(cancelMarker());
}

QCoro::Task<> SpeechEngine::restart(int generation)
{
    QPointer<SpeechEngine> self(this);
    const std::function<bool()> current = [self, generation] {
        return self && self->m_generation == generation && self->m_ready;
    };
    if (!current())
        co_return;

    removeRuntimeMarks();
    try {
        startDaemon();
    } catch (const std::exception &error) {
        if (m_log)
            m_log->write(describe(error) + QLatin1Char('\n'));
        // The next health check finds no engine and asks the policy again.
        m_restart = StatusFacts::SpeechRestart::None;
        co_return;
    }

    const Loading loading = co_await untilIdle(current);
    if (!self || loading == Loading::Abandoned)
        co_return;
    if (loading == Loading::Exited) {
        // It died while loading: the next health check logs it and decides.
        m_restart = StatusFacts::SpeechRestart::None;
        co_return;
    }
    if (loading == Loading::TooSlow) {
        emit failed(QStringLiteral("The speech model did not become ready within three minutes."));
        co_return;
    }

    if (m_log)
        m_log->write(QStringLiteral("VoxType restarted (pid %1).\n").arg(pid()));
    m_restart = StatusFacts::SpeechRestart::None;
    startWatching();
    emit restarted();
}

QCoro::Task<bool> SpeechEngine::restartForConfig(StatusFacts::SpeechRestart reason)
{
    QPointer<SpeechEngine> self(this);
    m_restart = reason;
    const int generation = m_generation;
    endFollowing();
    emit restartBegan();

    // The old daemon must be gone first: both would hold the microphone and write
    // the one state file.
    end();
    co_await m_ending.finished(m_timing.endingChecks, m_timing.endingPause);
    if (!self || m_generation != generation || !m_ready)
        co_return false;
    co_await restart(generation);
    if (!self || m_generation != generation)
        co_return false;
    // One that could not start, or died while loading, is the health check's to
    // restart, as any engine that stopped.
    co_return !restarting() && running();
}

void SpeechEngine::pressedWhileRestarting()
{
    if (m_restart == StatusFacts::SpeechRestart::CrashedMidDictation)
        m_restart = StatusFacts::SpeechRestart::Crashed;
}

void SpeechEngine::cancelRestarts()
{
    ++m_generation;
    dropTimer(m_restartTimer);
    m_restart = StatusFacts::SpeechRestart::None;
}
