// Engines that heal: the health check finds an engine gone while dictation runs and,
// within the restart policy's budget, starts that engine again instead of stopping
// everything. Each exit and each restart goes to the engine log. While the speech
// engine restarts, presses are answered in words; while the completion server
// restarts, Scrivel types transcripts as heard, as when cleanup is paused for memory.

#include "supervisor/appmodel.h"

#include "catalogue/errors.h"
#include "platform/processhandle.h"
#include "store/enginelog.h"
#include "store/modelstore.h"
#include "store/processvalues.h"
#include "supervisor/droptimer.h"
#include "supervisor/levelmeterport.h"
#include "supervisor/managedconfig.h"
#include "supervisor/overlayport.h"
#include "supervisor/restartpolicy.h"
#include "supervisor/runtimefiles.h"

#include <QCoro/QCoroTimer>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstring>

namespace {

const QString kEngineStopped = QStringLiteral("An engine stopped. Open setup to restart.");
const QString kSpeechRestarting =
    QStringLiteral("The speech engine stopped; Tarnik is restarting it, and dictation is back in a few seconds.");
const QString kVocabularyRestarting = QStringLiteral(
    "Tarnik is restarting the speech engine so that it uses your changed vocabulary; dictation is back in a few "
    "seconds.");
const QString kTypingRestarting = QStringLiteral(
    "Tarnik is restarting the speech engine so that it types the way the setup window shows; dictation is back in "
    "a few seconds.");
const QString kSpeechLost = QStringLiteral(
    "The speech engine stopped during a dictation, which was lost; Tarnik is restarting it, so dictate that "
    "again in a few seconds.");
const QString kServerRestarting = QStringLiteral(
    "The cleanup engine stopped; Tarnik is restarting it, and until then dictation types your words as heard.");
const QString kPressWhileRestarting = QStringLiteral("⚠︎  Speech engine restarting · try again in a moment");

qint64 steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString seconds(std::chrono::milliseconds delay)
{
    return QString::number(static_cast<double>(delay.count()) / 1000.0, 'g', 3) + QStringLiteral(" s");
}

QString minutes(std::chrono::milliseconds window)
{
    return QString::number(static_cast<double>(window.count()) / 60000.0, 'g', 3) + QStringLiteral(" minutes");
}

/// How a process of ours ended, for the log.
QString howItEnded(const std::shared_ptr<QProcess> &process)
{
    if (!process)
        return QStringLiteral("has exited");
    // The exit may not have been collected yet when its pidfd already says it is gone.
    if (process->state() != QProcess::NotRunning)
        process->waitForFinished(200);
    if (process->state() != QProcess::NotRunning)
        return QStringLiteral("has exited");
    if (process->exitStatus() == QProcess::CrashExit) {
        // On Linux QProcess keeps the signal's number as the exit code of a crash.
        const int number = process->exitCode();
        const char *name = number > 0 ? ::strsignal(number) : nullptr;
        return name ? QStringLiteral("was ended by signal %1 (%2)").arg(number).arg(QString::fromLocal8Bit(name))
                    : QStringLiteral("was ended by a signal");
    }
    return QStringLiteral("exited with status %1").arg(process->exitCode());
}

} // namespace

void AppModel::healthCheck()
{
    if (m_stopping)
        return;
    // Processes asked to end (servers unloaded for memory) are forgotten once they have:
    // each entry holds a process handle, a descriptor, for as long as it is listed.
    m_ending.removeIf([](const EndingProcess &entry) { return !entry.running(); });
    const bool speechGone = !(m_engine && m_engine->running());
    // Down on purpose while cleanup is paused for memory.
    const bool serverGone = !m_cleanupOff && !(m_server && m_server->alive());
    if (!speechGone && !serverGone)
        return;

    RestartPolicy::Facts facts;
    facts.stopping = m_stopping;
    facts.launching = m_busy;
    facts.speech = {speechGone, m_speechRestarting, m_speechRestarts};
    facts.server = {serverGone, m_serverRestarting, m_serverRestarts};
    facts.now = steadyMilliseconds();
    const RestartPolicy::Plan plan = RestartPolicy::decide(facts, m_timing.restarts);

    logExits(speechGone && !m_speechRestarting, serverGone && !m_serverRestarting);
    if (plan.giveUp) {
        if (m_log)
            m_log->write(QStringLiteral("An engine stopped more than %1 times within %2, so Tarnik stopped "
                                        "dictation instead of restarting it again.\n")
                             .arg(m_timing.restarts.budget)
                             .arg(minutes(m_timing.restarts.window)));
        stop();
        setFailed(true);
        setStatus(kEngineStopped);
        return;
    }
    if (plan.server.restart)
        beginServerRestart(plan.server.delay);
    if (plan.speech.restart)
        beginSpeechRestart(plan.speech.delay);
}

void AppModel::logExits(bool speechGone, bool serverGone)
{
    // Each exit is logged once: the dead engine is forgotten here, so later checks
    // see no process and the restart brings a new one.
    if (speechGone && m_engine) {
        // The handle keeps the id; the QProcess forgets it once the process has ended.
        const pid_t pid = m_engine->handle ? m_engine->handle->pid() : enginePid();
        if (m_log)
            m_log->write(QStringLiteral("VoxType (pid %1) %2.\n").arg(pid).arg(howItEnded(m_engine->process)));
        m_engine.reset();
    }
    if (serverGone && m_server) {
        if (m_log) {
            const QString how = m_server->kind() == LlamaServer::Kind::Spawned
                                    ? howItEnded(m_server->process())
                                    : QStringLiteral("has exited (an earlier launch started it, so its status is "
                                                     "not known here)");
            m_log->write(QStringLiteral("The completion server (pid %1) %2.\n").arg(m_server->pid()).arg(how));
        }
        // Its records go with it: the pid file, and the key nothing can use any more.
        // The process is gone, so nothing is signalled.
        m_values.models->stopServer(*m_server);
        m_server.reset();
    }
}

void AppModel::beginSpeechRestart(std::chrono::milliseconds delay)
{
    const bool lost = m_dictationActive;
    m_speechRestarting = true;
    m_speechRestarts.append(steadyMilliseconds());
    if (m_log)
        m_log->write(QStringLiteral("Restarting VoxType in %1 (restart %2 of at most %3 within %4).\n")
                         .arg(seconds(delay))
                         .arg(RestartPolicy::recent(m_speechRestarts, steadyMilliseconds(), m_timing.restarts))
                         .arg(m_timing.restarts.budget)
                         .arg(minutes(m_timing.restarts.window)));

    // Nothing follows the dead engine's state any more; the restart watches afresh.
    endDictationDisplay();
    setStatus(lost ? kSpeechLost : kSpeechRestarting);

    const int generation = m_healGeneration;
    dropTimer(m_speechRestartTimer);
    m_speechRestartTimer = new QTimer(this);
    m_speechRestartTimer->setSingleShot(true);
    connect(m_speechRestartTimer, &QTimer::timeout, this, [this, generation] {
        dropTimer(m_speechRestartTimer);
        [[maybe_unused]] auto task = restartSpeech(generation);
    });
    m_speechRestartTimer->start(delay);
}

QCoro::Task<> AppModel::restartSpeech(int generation)
{
    QPointer<AppModel> self(this);
    const auto current = [&] { return self && m_healGeneration == generation && m_ready; };
    if (!current())
        co_return;

    // An old word in the state file must not pass for the new engine's "idle".
    RuntimeFiles::removeQuietly(m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::stateFile));
    RuntimeFiles::removeQuietly(m_values.runtime + QLatin1Char('/') +
                                QLatin1String(RuntimeFiles::dictationCancelled));
    try {
        Engine engine;
        engine.process = spawn(m_values.engines.voxtype.path,
                               {QStringLiteral("--config"), ManagedConfig::path(m_values.support),
                                QStringLiteral("daemon")});
        engine.handle = ProcessHandle::open(static_cast<pid_t>(engine.process->processId()));
        m_engine = std::move(engine);
    } catch (const std::exception &error) {
        if (m_log)
            m_log->write(describe(error) + QLatin1Char('\n'));
        // The next health check finds no engine and asks the policy again.
        m_speechRestarting = false;
        co_return;
    }

    for (int checks = 0;;) {
        if (!m_engine || !m_engine->running()) {
            // It died while loading: the next health check logs it and decides.
            m_speechRestarting = false;
            co_return;
        }
        if (readState() == QLatin1String("idle"))
            break;
        co_await QCoro::sleepFor(m_timing.idlePause);
        if (!current())
            co_return;
        if (++checks == m_timing.idleChecks) {
            stop();
            setFailed(true);
            setStatus(QStringLiteral("The speech model did not become ready within three minutes."));
            co_return;
        }
    }

    if (m_log)
        m_log->write(QStringLiteral("VoxType restarted (pid %1).\n").arg(enginePid()));
    m_speechRestarting = false;
    dropTimer(m_restartNote);
    startWatching();
    settleStatus();
    // A vocabulary change that came while the engine was down waited for this.
    QTimer::singleShot(0, this, &AppModel::restartForVocabularyIfIdle);
}

void AppModel::beginServerRestart(std::chrono::milliseconds delay)
{
    m_serverRestarting = true;
    m_serverRestarts.append(steadyMilliseconds());
    // Scrivel types transcripts as heard instead of waiting for a server that is not there.
    writePauseMarker();
    if (m_log)
        m_log->write(QStringLiteral("Restarting the completion server in %1 (restart %2 of at most %3 within %4).\n")
                         .arg(seconds(delay))
                         .arg(RestartPolicy::recent(m_serverRestarts, steadyMilliseconds(), m_timing.restarts))
                         .arg(m_timing.restarts.budget)
                         .arg(minutes(m_timing.restarts.window)));
    if (!m_speechRestarting)
        setStatus(kServerRestarting);

    const int generation = m_healGeneration;
    dropTimer(m_serverRestartTimer);
    m_serverRestartTimer = new QTimer(this);
    m_serverRestartTimer->setSingleShot(true);
    connect(m_serverRestartTimer, &QTimer::timeout, this, [this, generation] {
        dropTimer(m_serverRestartTimer);
        [[maybe_unused]] auto task = restartServer(generation);
    });
    m_serverRestartTimer->start(delay);
}

QCoro::Task<std::optional<LlamaServer>> AppModel::startWantedServer(ModelStore *models, QString binary,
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

QCoro::Task<> AppModel::restartServer(int generation)
{
    QPointer<AppModel> self(this);
    ModelStore *models = m_values.models.get();  // outlives the model
    const auto current = [&] { return self && m_healGeneration == generation && m_ready; };
    if (!current())
        co_return;

    QString failure;
    const std::optional<LlamaServer> started =
        co_await startWantedServer(models, m_values.engines.llamaServer.path, m_log, current, failure);
    if (!current())
        co_return;
    if (!started) {
        if (m_log)
            m_log->write(failure + QLatin1Char('\n'));
        m_serverRestarting = false;  // the next health check asks the policy again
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
    m_serverRestarting = false;
    // Memory ran short meanwhile and the pause took this server down again.
    if (!m_server || m_server->pid() != started->pid()) {
        if (m_cleanupOff && m_memoryLevel == MemoryLevel::Normal) {
            [[maybe_unused]] auto task = resumeCleanup();
        }
        co_return;
    }
    if (!warm) {
        if (m_log)
            m_log->write(QStringLiteral("The restarted completion server could not load the cleanup model.\n"));
        unloadCleanup();  // the next health check finds it gone and asks the policy again
        co_return;
    }
    if (m_log)
        m_log->write(QStringLiteral("The completion server restarted (pid %1).\n").arg(m_server->pid()));
    if (m_cleanupOff && m_memoryLevel != MemoryLevel::Normal) {
        // Paused for memory while it restarted: give the memory back.
        unloadCleanup();
        setStatus(unloadedText());
        co_return;
    }
    m_cleanupOff = false;
    removePauseMarker();
    settleStatus();
}

void AppModel::answerWhileRestarting()
{
    setStatus(speechRestartingText());
    m_overlay.show(kPressWhileRestarting, std::nullopt, QString());
    dropTimer(m_restartNote);
    m_restartNote = new QTimer(this);
    m_restartNote->setSingleShot(true);
    connect(m_restartNote, &QTimer::timeout, this, [this] {
        dropTimer(m_restartNote);
        if (m_speechRestarting)
            m_overlay.orderOut();
        else
            updateOverlay();
    });
    m_restartNote->start(cancelNoteDuration);
}

void AppModel::settleStatus()
{
    if (m_speechRestarting)
        setStatus(speechRestartingText());
    else if (m_serverRestarting)
        setStatus(kServerRestarting);
    else if (m_cleanupOff)
        setStatus(unloadedText());
    else
        setStatus(readyLine());
}

QString AppModel::speechRestartingText() const
{
    if (!m_vocabularyRestarting)
        return kSpeechRestarting;
    return m_typingRestarting ? kTypingRestarting : kVocabularyRestarting;
}

void AppModel::endHealing(bool historyToo)
{
    ++m_healGeneration;
    dropTimer(m_speechRestartTimer);
    dropTimer(m_serverRestartTimer);
    dropTimer(m_restartNote);
    m_speechRestarting = m_serverRestarting = false;
    m_vocabularyRestarting = false;
    if (historyToo) {
        m_speechRestarts.clear();
        m_serverRestarts.clear();
    }
}
