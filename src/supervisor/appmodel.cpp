#include "supervisor/appmodel.h"

#include "catalogue/memorybudget.h"
#include "catalogue/tierchoice.h"
#include "platform/processhandle.h"
#include "store/enginelog.h"
#include "store/modelstore.h"
#include "store/processvalues.h"
#include "store/scrivellocation.h"
#include "supervisor/launchproblem.h"
#include "supervisor/levelmeterport.h"
#include "supervisor/managedconfig.h"
#include "supervisor/overlayport.h"
#include "supervisor/permissionqueries.h"
#include "supervisor/recentdictations.h"
#include "supervisor/runtimefiles.h"
#include "store/vocabularyfile.h"
#include "vocabulary/vocabularylist.h"

#include <QCoro/QCoroTimer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QString kPermissionText =
    QStringLiteral("Allow Microphone and Typing; Start becomes available once both are granted.");
const QString kCancelledText = QStringLiteral("Download cancelled. Click Start to resume.");

/// Thrown inside the launch when the model was destroyed while it was suspended.
struct ModelGone {};

} // namespace

AppModel::AppModel(ProcessValues &values, QSettings &settings, OverlayPort &overlay, LevelMeterPort &meter,
                   PermissionQueries &permissionQueries, SupervisorTiming timing, QObject *parent)
    : QObject(parent),
      availableMemory([] { return Hardware::availableBytes(); }),
      m_values(values),
      m_settings(settings),
      m_overlay(overlay),
      m_meter(meter),
      m_permissionQueries(permissionQueries),
      m_timing(timing),
      m_shortcut(Shortcut::load(settings)),
      m_choice(TierChoice::load(QProcessEnvironment::systemEnvironment(), settings))
{
    recentPath = RecentDictations::defaultPath();
    vocabularyPath = VocabularyList::defaultPath();
    m_shortcutMode = settings.value(QStringLiteral("shortcutMode")).toString() == QLatin1String("hold")
                         ? QStringLiteral("hold")
                         : QStringLiteral("toggle");
}

AppModel::~AppModel()
{
    // The application quits through stopForQuit(); this only makes sure no engine
    // outlives a model that is destroyed without it. The store outlives the model.
    if (m_engine && m_engine->running() && m_engine->handle)
        m_engine->handle->signal(SIGKILL);
    if (m_server)
        m_values.models->stopServer(*m_server);
}

// ---- Engines and runtime files ----------------------------------------------------------

bool AppModel::Engine::running() const
{
    if (handle)
        return handle->running();
    return process && process->state() != QProcess::NotRunning;
}

bool AppModel::engineRunning() const
{
    return m_engine && m_engine->running();
}

pid_t AppModel::enginePid() const
{
    return m_engine && m_engine->process ? static_cast<pid_t>(m_engine->process->processId()) : 0;
}

QProcessEnvironment AppModel::engineEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_values.runtime);
    environment.insert(QStringLiteral("RUST_LOG"), QStringLiteral("warn"));
    environment.insert(QStringLiteral("TARNIK_LLAMA"), m_values.endpoint);
    // Where Scrivel finds the key the completion server asks of every request.
    environment.insert(QStringLiteral("TARNIK_LLAMA_KEY_FILE"), m_values.models->keyFilePath());
    environment.insert(QStringLiteral("TARNIK_PROMPT"),
                       m_values.models->resources + QLatin1Char('/') + m_values.models->tier.cleanup.prompt);
    // Where Scrivel keeps the last dictations. Given even while keeping is off: the
    // mark beside the file says so, and can change without restarting the engine.
    if (!recentPath.isEmpty())
        environment.insert(QStringLiteral("TARNIK_RECENT"), recentPath);
    else
        environment.remove(QStringLiteral("TARNIK_RECENT"));
    // Scrivel reads the vocabulary itself, to spell the listed words in its cleanup.
    const QString vocabulary = m_vocabulary ? m_vocabulary->path() : vocabularyPath;
    if (!vocabulary.isEmpty())
        environment.insert(QStringLiteral("TARNIK_VOCABULARY"), vocabulary);
    else
        environment.remove(QStringLiteral("TARNIK_VOCABULARY"));
    // Scrivel's wait for each answer follows the served model's speed: measured by
    // this run, else estimated for this machine.
    const std::optional<CleanupSpeed> speed =
        m_servedSpeed ? m_servedSpeed : CleanupPace::tierSpeed(m_values.models->tier, m_values.hardware);
    if (speed)
        environment.insert(QStringLiteral("TARNIK_CLEANUP_SPEED"),
                           QString::number(speed->generation, 'f', 1) + QLatin1Char(' ')
                               + QString::number(speed->prompt, 'f', 1));
    else
        environment.remove(QStringLiteral("TARNIK_CLEANUP_SPEED"));
    return environment;
}

std::shared_ptr<QProcess> AppModel::spawn(const QString &executable, const QStringList &arguments)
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
    process->setProcessEnvironment(engineEnvironment());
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

QString AppModel::readState() const
{
    return RuntimeFiles::readTrimmed(m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::stateFile));
}

LaunchProblem AppModel::problem(const QString &message)
{
    return LaunchProblem(message);
}

QString AppModel::scrivelTarget() const
{
    return ScrivelLocation::find(m_values.resources);
}

// ---- Start and launch --------------------------------------------------------------------

void AppModel::permissions()
{
    QPointer<AppModel> self(this);
    m_permissionQueries.requestMicrophone([self](bool) {
        if (!self)
            return;
        emit self->permissionsChanged();
        // Only after the microphone question is settled, so the two never overlap.
        self->m_permissionQueries.promptAccessibility();
    });
    // At once, without waiting for the answer.
    if (self)
        watchPermissions();
}

void AppModel::start()
{
    if (m_busy || m_ready)
        return;
    if (!m_permissionQueries.microphoneGranted() || !m_permissionQueries.accessibilityGranted()) {
        setStatus(kPermissionText);
        permissions();
        return;
    }
    if (const auto refusal = MemoryBudget::refusal(m_values.spec, m_values.hardware, m_choice, availableMemory())) {
        setStatus(*refusal);
        setFailed(true);
        return;
    }
    setBusy(true);
    setFailed(false);
    m_stopping = false;
    // A new start earns a new budget of restarts.
    endHealing(true);
    // Not kept: the launch finishes (or fails) by itself.
    [[maybe_unused]] auto task = launch();
}

QCoro::Task<> AppModel::launch()
{
    QPointer<AppModel> self(this);
    std::exception_ptr failure;
    try {
        co_await launchSteps(self);
    } catch (const ModelGone &) {
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (failure) {
        m_acceptingProgress = false;
        try {
            std::rethrow_exception(failure);
        } catch (const CancelledError &) {
            stop();
            setBusy(false);
            setProgress(std::nullopt);
            setStatus(kCancelledText);
        } catch (const std::exception &error) {
            stop();
            setBusy(false);
            setFailed(true);
            setProgress(std::nullopt);
            setStatus(describe(error));
        } catch (...) {
            stop();
            setBusy(false);
            setFailed(true);
            setProgress(std::nullopt);
            setStatus(QStringLiteral("The launch failed for an unknown reason. See engine.log."));
        }
    }

    if (restartPending) {
        restartPending = false;
        stop();
        setBusy(false);
        start();
    }
}

QCoro::Task<> AppModel::launchSteps(QPointer<AppModel> self)
{
    ProcessValues &values = m_values;
    ModelStore &models = *values.models;
    auto guard = [&self] {
        if (!self)
            throw ModelGone{};
    };

    setStatus(QStringLiteral("Preparing local models…"));

    RuntimeFiles::makePrivateDirectories(values.runtime + QLatin1Char('/') +
                                         QLatin1String(RuntimeFiles::stateDirectory));
    RuntimeFiles::makePrivate(values.support);
    m_log = EngineLog::create(values.support + QLatin1Char('/') + QLatin1String(RuntimeFiles::engineLog));
    m_log->write(MemoryBudget::report(values.spec, values.hardware, m_choice, availableMemory(),
                                      values.budgetSeconds) +
                 QLatin1Char('\n'));

    // Looked up afresh, so an engine installed since the last Start is found; the
    // rest of this launch, the toggle and the server checks use this result.
    values.engines = Engines::find(QProcessEnvironment::systemEnvironment(), values.resources);
    const QString engineLines = co_await values.engines.report();
    guard();
    m_log->write(engineLines + QLatin1Char('\n'));
    if (const std::optional<QString> missing = values.engines.missingText())
        throw problem(*missing);
    const QString voxtype = values.engines.voxtype.path;

    models.checkDiskSpace();
    const ModelStore::Report onProgress = [self](const QString &text, std::optional<double> fraction) {
        // The store may call from its download task; the model is touched on the main thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, text, fraction] {
                if (self)
                    self->report(text, fraction);
            },
            Qt::AutoConnection);
    };
    if (!models.whisperReady()) {
        m_acceptingProgress = true;
        co_await models.fetchWhisper(onProgress);
        guard();
    }
    if (!models.cleanupReady()) {
        m_acceptingProgress = true;
        co_await models.fetchCleanup(onProgress);
        guard();
    }
    m_acceptingProgress = false;

    setProgress(std::nullopt);
    setStatus(QStringLiteral("Loading the ") + models.tier.label + QStringLiteral(" model…"));
    // A marker left by a crashed run must not keep cleanup off after a restart.
    RuntimeFiles::removeQuietly(values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::cleanupPaused));

    co_await endingFinished();
    guard();

    LlamaServer server = co_await models.startServer(values.engines.llamaServer.path, m_log);
    if (!self) {
        // Nobody is left to stop it later.
        models.stopServer(server);
        throw ModelGone{};
    }
    m_server = server;

    const bool warm = co_await models.warmUp();
    guard();
    if (!warm)
        throw problem(QStringLiteral("The bundled cleanup model could not be loaded. See engine.log."));
    m_servedSpeed = co_await models.measureSpeed();
    guard();
    if (m_servedSpeed) {
        // The server's own timings hold wherever it ran the model; on a GPU they are
        // what the next start chooses by, in place of the CPU's bandwidth.
        QFile serverLog(m_log->path());
        const bool gpu = serverLog.open(QIODevice::ReadOnly)
            && ModelStore::offloadedToGpu(QString::fromUtf8(serverLog.readAll()));
        models.keepSpeed(*m_servedSpeed, gpu);
        m_log->write(QString::asprintf("Cleanup speed%s: %.1f tokens/s generating, %.0f tokens/s reading: ",
                                       gpu ? " on the GPU" : "", m_servedSpeed->generation, m_servedSpeed->prompt)
                     + CleanupPace::waitText(CleanupPace::waitSeconds(*m_servedSpeed, CleanupPace::budgetWords))
                     + QStringLiteral(" for a 40-word dictation.\n"));
    }

    RuntimeFiles::replaceLink(values.support + QLatin1Char('/') + QLatin1String(RuntimeFiles::scrivelLink),
                              scrivelTarget());
    writeEngineConfig();

    RuntimeFiles::removeQuietly(values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::cleanupState));
    RuntimeFiles::removeQuietly(values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::stateFile));
    RuntimeFiles::removeQuietly(cancelMarker());
    markLineBreaks();
    // Brings the kept dictations in line with the setting, which may have been
    // changed in the settings file while Tarnik was not running.
    RecentDictations::setKeeping(recentPath, keepRecent());

    Engine engine;
    engine.process = spawn(voxtype, {QStringLiteral("--config"), ManagedConfig::path(values.support),
                                     QStringLiteral("daemon")});
    engine.handle = ProcessHandle::open(static_cast<pid_t>(engine.process->processId()));
    m_engine = std::move(engine);
    setStatus(QStringLiteral("Loading the speech model…"));

    // The first check comes at once: an engine that is already idle costs no pause.
    for (int checks = 0;;) {
        if (!m_engine || !m_engine->running())
            throw problem(
                QStringLiteral("VoxType exited. Check engine.log and the helper's permissions."));
        if (readState() == QLatin1String("idle"))
            break;
        co_await QCoro::sleepFor(m_timing.idlePause);
        guard();
        if (++checks == m_timing.idleChecks)
            throw problem(QStringLiteral("The speech model did not become ready within three minutes."));
    }

    becomeReady();
}

void AppModel::becomeReady()
{
    startWatching();
    setReady(true);
    setBusy(false);
    setStatus(readyLine());
    watchMemory();
    m_settings.setValue(QStringLiteral("onboarded"), true);
    m_settings.sync();

    delete m_healthTimer;
    m_healthTimer = new QTimer(this);
    m_healthTimer->setInterval(m_timing.healthInterval);
    connect(m_healthTimer, &QTimer::timeout, this, &AppModel::healthCheck);
    m_healthTimer->start();

    // The list may have changed while the engine was loading what the launch wrote.
    if (engineConfigOutdated()) {
        m_vocabularyRestartPending = true;
        restartForVocabularyIfIdle();
    }
    watchTyping();
}

void AppModel::report(const QString &text, std::optional<double> fraction)
{
    // A report that arrives after its fetch has ended must not bring progress back.
    if (!m_acceptingProgress)
        return;
    setStatus(text);
    setProgress(fraction);
}

// ---- Stopping -------------------------------------------------------------------------------

void AppModel::stop()
{
    m_stopping = true;
    setReady(false);

    if (m_values.models->downloading())
        m_values.models->cancelDownload();

    endMemoryWatch();  // also removes the pause marker

    delete m_healthTimer;
    m_healthTimer = nullptr;
    endHealing(false);
    endFollowing();

    m_meter.stop();
    hideMeter();

    m_vocabularyRestartPending = false;
    delete m_typingTimer;
    m_typingTimer = nullptr;
    endEngine();
    unloadCleanup();
    m_overlay.orderOut();
}

void AppModel::endEngine()
{
    m_ending.removeIf([](const EndingProcess &entry) { return !entry.running(); });

    if (m_engine && m_engine->running()) {
        Engine engine = *m_engine;
        if (engine.handle)
            engine.handle->signal(SIGTERM);
        else
            engine.process->terminate();
        // The entry keeps the QProcess alive: destroying it would kill the daemon at once.
        m_ending.append(EndingProcess{static_cast<pid_t>(engine.process->processId()),
                               [engine] { return engine.running(); }, engine.handle});
        ProcessHandle::killLater(engine.handle, m_timing.killGrace);
    }
    m_engine.reset();
}

void AppModel::unloadCleanup()
{
    if (!m_server)
        return;
    endServer(*m_server);
    m_server.reset();
}

void AppModel::endServer(const LlamaServer &server)
{
    // Servers ended by earlier unloads are forgotten here, not only at the next stop:
    // dictation may run for weeks through many unloads, and each entry holds a
    // process handle (a descriptor) and the server's process object.
    m_ending.removeIf([](const EndingProcess &entry) { return !entry.running(); });
    m_values.models->stopServer(server);
    // The copy keeps a spawned server's QProcess alive for its grace period.
    m_ending.append(EndingProcess{server.pid(),
                           [server] { return server.handle() ? server.handle()->running() : server.alive(); },
                           server.handle()});
}

void AppModel::stopForQuit()
{
    stop();
    // A launch still waiting for its server to load will never resume to stop it.
    if (const std::optional<LlamaServer> starting = m_values.models->startingServer())
        endServer(*starting);
    const QDeadlineTimer deadline(m_timing.killGrace);
    const auto anyRunning = [this] {
        return std::any_of(m_ending.cbegin(), m_ending.cend(), [](const EndingProcess &entry) { return entry.running(); });
    };
    while (anyRunning() && !deadline.hasExpired())
        QThread::msleep(static_cast<unsigned long>(m_timing.quitPoll.count()));
    for (const EndingProcess &entry : std::as_const(m_ending)) {
        if (!entry.running())
            continue;
        if (entry.handle)
            entry.handle->signal(SIGKILL);
        else
            ::kill(entry.pid, SIGKILL);
    }
    m_ending.clear();
}

QCoro::Task<> AppModel::endingFinished()
{
    QPointer<AppModel> self(this);
    for (int i = 0; i < m_timing.endingChecks; ++i) {
        const bool anyRunning = std::any_of(m_ending.cbegin(), m_ending.cend(),
                                            [](const EndingProcess &entry) { return entry.running(); });
        if (!anyRunning)
            co_return;
        co_await QCoro::sleepFor(m_timing.endingPause);
        if (!self)
            co_return;
    }
}

// ---- Observable setters ---------------------------------------------------------------------

void AppModel::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void AppModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void AppModel::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged();
}

void AppModel::setFailed(bool failed)
{
    if (m_failed == failed)
        return;
    m_failed = failed;
    emit failedChanged();
}

void AppModel::setProgress(std::optional<double> progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged();
}
