/*
 * Ties together the parts that run dictation (speech engine, completion server, display, health
 * watch, engine configuration and launch) and turns their states into one status line. The
 * constructor builds the parts, wire connects their signals and callbacks back to this model, and
 * the getters forward to them. start checks permissions and memory, then runs launch as a
 * coroutine that ends in becomeReady, a failed or cancelled phase, or a fresh start when
 * restartPending is set. Every state change passes through statusFacts and applyStatus, which
 * derive ready, busy, failed and the text, and emit a signal for each one that changed. stop winds
 * every part down; stopForQuit also ends a server still starting and schedules a kill.
 */
#include "supervisor/appmodel.h"

#include "catalogue/errors.h"
#include "catalogue/memorybudget.h"
#include "catalogue/tierchoice.h"
#include "store/enginelog.h"
#include "store/modelstore.h"
#include "store/processvalues.h"
#include "supervisor/completionengine.h"
#include "supervisor/dictationdisplay.h"
#include "supervisor/engineconfig.h"
#include "supervisor/engineenvironment.h"
#include "supervisor/enginehealth.h"
#include "supervisor/launch.h"
#include "supervisor/managedconfig.h"
#include "supervisor/permissionqueries.h"
#include "supervisor/recentdictations.h"
#include "supervisor/runtimefiles.h"
#include "supervisor/speechengine.h"
#include "vocabulary/vocabularylist.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTimer>

// availableMemory is held as a callable and asked at each start and budget report, so the figure
// is current rather than read once.
AppModel::AppModel(ProcessValues &values, QSettings &settings, OverlayPort &overlay, LevelMeterPort &meter,
                   PermissionQueries &permissionQueries, SupervisorTiming timing, QObject *parent)
    : QObject(parent),
      availableMemory([] { return Hardware::availableBytes(); }),
      m_values(values),
      m_settings(settings),
      m_permissionQueries(permissionQueries),
      m_timing(timing),
      m_shortcut(Shortcut::load(settings)),
      m_choice(TierChoice::load(QProcessEnvironment::systemEnvironment(), settings))
{
    recentPath = RecentDictations::defaultPath();
    vocabularyPath = VocabularyList::defaultPath();
    // Any stored value other than "hold", including no value, gives toggle.
    m_shortcutMode = settings.value(QStringLiteral("shortcutMode")).toString() == QLatin1String("hold")
                         ? QStringLiteral("hold")
                         : QStringLiteral("toggle");

    // The environment needs m_config and m_server, which are built after the speech engine, so the
    // engine receives a callable instead of a value.
    m_speech = new SpeechEngine(values, timing, m_ending, [this] { return engineEnvironment(); }, this);
    m_server = new CompletionEngine(values, timing, m_ending, this);
    m_display = new DictationDisplay(overlay, meter, this);
    // Construction order matters: each part receives references only to parts built before it.
    m_health = new EngineHealth(timing, *m_speech, *m_server, m_ending, this);
    m_config = new EngineConfig(values, settings, *m_speech, vocabularyPath, typingFacts, this);
    m_launch = new Launch({values, timing, m_ending, *m_server, *m_speech, *m_config}, this);
    // wire dereferences every part, so it runs only after all six exist.
    wire();
}

AppModel::~AppModel()
{
    // The application quits through stopForQuit(); the parts' own destructors only
    // make sure no engine outlives a model destroyed without it (the daemon killed,
    // the server stopped). Deleted here, while the fields they read still exist.
    delete m_launch;
    // The deletion order is the reverse of construction, so each part goes before the parts it
    // holds references to (launch before server, speech and config; health before speech and
    // server).
    delete m_health;
    delete m_config;
    delete m_display;
    delete m_server;
    delete m_speech;
}

void AppModel::wire()
{
    // The server learns the engine's state through the speech engine rather than reading it
    // itself.
    m_server->engineState = [this] { return m_speech->readState(); };
    connect(m_server, &CompletionEngine::changed, this, &AppModel::refreshStatus);
    connect(m_server, &CompletionEngine::failed, this, &AppModel::fail);

    connect(m_speech, &SpeechEngine::stateChanged, this, &AppModel::updateOverlay);
    connect(m_speech, &SpeechEngine::dictationActiveChanged, this, &AppModel::dictationActiveChanged);
    connect(m_speech, &SpeechEngine::commandFailed, this, &AppModel::showNotice);
    connect(m_speech, &SpeechEngine::failed, this, &AppModel::fail);
    connect(m_speech, &SpeechEngine::restartBegan, this, [this] {
        m_display->end();
        refreshStatus();
    });
    connect(m_speech, &SpeechEngine::restarted, this, [this] {
        refreshStatus();
        // A configuration change that came while the engine was down waited for this.
        QTimer::singleShot(0, m_config, &EngineConfig::restartIfIdle);
    });

    connect(m_display, &DictationDisplay::refreshDue, this, &AppModel::updateOverlay);
    connect(m_display, &DictationDisplay::restartNoteEnded, this, [this] {
        // When the note ends mid-restart the overlay is hidden; otherwise it is redrawn from the
        // current state.
        if (m_speech->restarting())
            m_display->hide();
        else
            updateOverlay();
    });

    // These callables let the parts read the model's flags without holding a reference to the
    // model.
    m_health->stopping = [this] { return m_stopping; };
    m_health->launching = [this] { return m_busy; };
    m_health->dictating = [this] { return m_speech->dictationActive(); };
    connect(m_health, &EngineHealth::gaveUp, this,
            [this] { fail(QStringLiteral("An engine stopped. Open setup to restart.")); });

    m_config->stopping = [this] { return m_stopping; };
    connect(m_config, &EngineConfig::typingChanged, this, &AppModel::typingChanged);
    connect(m_config, &EngineConfig::changed, this, &AppModel::refreshStatus);
    connect(m_config, &EngineConfig::writeFailed, this, &AppModel::showNotice);

    m_launch->budgetReport = [this] {
        return MemoryBudget::report(m_values.spec, m_values.hardware, m_choice, availableMemory(),
                                    m_values.budgetSeconds);
    };
    m_launch->placeMarks = [this] {
        markLineBreaks();
        // Brings the kept dictations in line with the setting, which may have been
        // changed in the settings file while Tarnik was not running.
        RecentDictations::setKeeping(recentPath, keepRecent());
    };
    // Any step other than Preparing clears the progress fraction; Preparing keeps whatever was
    // set.
    m_launch->onStep = [this](StatusFacts::Step step) {
        m_step = step;
        if (step != StatusFacts::Step::Preparing)
            setProgress(std::nullopt);
        refreshStatus();
    };
    m_launch->onFetch = [this](const QString &text, std::optional<double> fraction) {
        m_step = StatusFacts::Step::Fetching;
        m_fetchText = text;
        refreshStatus();
        setProgress(fraction);
    };
    // One shared log object is handed to every part, and each launch's log replaces the previous
    // one everywhere.
    m_launch->onLog = [this](std::shared_ptr<EngineLog> log) {
        m_log = log;
        m_speech->setLog(log);
        m_server->setLog(log);
        m_health->setLog(log);
        m_config->setLog(log);
    };
}

// ---- The parts' states, as the public face shows them ---------------------------------------------

bool AppModel::engineRunning() const { return m_speech->running(); }
pid_t AppModel::enginePid() const { return m_speech->pid(); }
const std::optional<LlamaServer> &AppModel::server() const { return m_server->server(); }
bool AppModel::healthCheckArmed() const { return m_health->armed(); }
bool AppModel::speechRestarting() const { return m_speech->restarting(); }
bool AppModel::serverRestarting() const { return m_server->restarting(); }
const std::optional<CleanupSpeed> &AppModel::servedSpeed() const { return m_server->servedSpeed(); }
bool AppModel::vocabularyLeftOut() const { return m_config->vocabularyLeftOut(); }
const std::optional<TypingPlan::Plan> &AppModel::typingPlan() const { return m_config->typingPlan(); }
bool AppModel::dictationActive() const { return m_speech->dictationActive(); }
bool AppModel::cancelNoteShown() const { return m_display->cancelNoteShown(); }
QString AppModel::lastState() const { return m_speech->lastState(); }
bool AppModel::microphoneLost() const { return m_display->microphoneLost(); }
bool AppModel::refreshing() const { return m_display->refreshing(); }
bool AppModel::watching() const { return m_speech->watching(); }
MemoryLevel AppModel::memoryLevel() const { return m_server->memoryLevel(); }
bool AppModel::cleanupOff() const { return m_server->cleanupOff(); }
bool AppModel::idleUnloadArmed() const { return m_server->idleUnloadArmed(); }
bool AppModel::reloading() const { return m_server->reloading(); }
bool AppModel::watchingMemory() const { return m_server->watchingMemory(); }
QString AppModel::readState() const { return m_speech->readState(); }

QProcessEnvironment AppModel::engineEnvironment() const
{
    // Combines the process values, the recent-dictations path, the configuration's vocabulary file
    // path and the speed the server serves.
    return ::engineEnvironment(m_values, recentPath, m_config->vocabularyFilePath(), m_server->servedSpeed());
}

// ---- Start and launch --------------------------------------------------------------------

void AppModel::start()
{
    // start does nothing while a launch is busy or the model is already ready.
    if (m_busy || m_ready)
        return;
    if (!m_permissionQueries.microphoneGranted() || !m_permissionQueries.accessibilityGranted()) {
        m_phase = StatusFacts::Phase::NeedsPermissions;
        refreshStatus();
        permissions();
        return;
    }
    // The refusal sentence becomes the failure text, and no launch runs.
    if (const auto refusal = MemoryBudget::refusal(m_values.spec, m_values.hardware, m_choice, availableMemory())) {
        m_failure = *refusal;
        m_phase = StatusFacts::Phase::Failed;
        refreshStatus();
        return;
    }
    m_phase = StatusFacts::Phase::Launching;
    m_step = StatusFacts::Step::Preparing;
    // Cleared so the health and config stopping callables report false during the new run.
    m_stopping = false;
    // A new start earns a new budget of restarts.
    m_health->end(true);
    // Not kept: the launch finishes (or fails) by itself.
    [[maybe_unused]] auto task = launch();
}

QCoro::Task<> AppModel::launch()
{
    // The model can be destroyed while the coroutine is suspended; self then turns null and the
    // coroutine returns without touching members.
    QPointer<AppModel> self(this);
    // The exception is captured rather than handled in place, so nothing touches this before self
    // is checked.
    std::exception_ptr failure;
    bool done = false;
    try {
        done = co_await m_launch->run();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (failure) {
        m_launch->endFetching();
        stop();
        setProgress(std::nullopt);
        try {
            // Rethrowing sorts the failure by type: CancelledError gives Cancelled, a
            // std::exception gives describe's sentence, and anything else gives a fixed sentence.
            std::rethrow_exception(failure);
        } catch (const CancelledError &) {
            m_phase = StatusFacts::Phase::Cancelled;
        } catch (const std::exception &error) {
            m_failure = describe(error);
            m_phase = StatusFacts::Phase::Failed;
        } catch (...) {
            m_failure = QStringLiteral("The launch failed for an unknown reason. See engine.log.");
            m_phase = StatusFacts::Phase::Failed;
        }
        refreshStatus();
    } else if (done) {
        becomeReady();
    }

    // Checked after success, failure and cancellation alike. The model is stopped and marked
    // Stopped before start runs again.
    if (restartPending) {
        restartPending = false;
        stop();
        m_phase = StatusFacts::Phase::Stopped;
        refreshStatus();
        start();
    }
}

void AppModel::becomeReady()
{
    // The three parts are made ready before the phase becomes Ready.
    m_speech->setReady(true);
    m_server->setReady(true);
    m_config->setReady(true);
    m_speech->startWatching();
    m_phase = StatusFacts::Phase::Ready;
    refreshStatus();
    watchMemory();
    m_settings.setValue(QStringLiteral("onboarded"), true);
    // sync writes the onboarded flag to storage at once rather than waiting for QSettings to
    // flush.
    m_settings.sync();
    m_health->watch();

    // The list may have changed while the engine was loading what the launch wrote.
    m_config->restartIfOutdated();
    // Copied in just before watchTyping, so the watch uses the model's current interval.
    m_config->typingInterval = typingInterval;
    m_config->watchTyping();
}

void AppModel::fail(const QString &sentence)
{
    // stop runs first, so the Failed phase and sentence set below replace whatever stop applied.
    stop();
    m_failure = sentence;
    m_phase = StatusFacts::Phase::Failed;
    refreshStatus();
}

// ---- Stopping -------------------------------------------------------------------------------

void AppModel::stop()
{
    // Set before the parts are ended, so the health and config stopping callables see it during
    // teardown.
    m_stopping = true;
    // What was shown stays; a launch in progress ends by itself, and says how.
    if (m_phase == StatusFacts::Phase::Ready)
        m_phase = StatusFacts::Phase::Stopped;
    m_speech->setReady(false);
    m_server->setReady(false);
    m_config->setReady(false);
    // applyStatus is used rather than refreshStatus, so a notice on screen stays.
    applyStatus(statusFacts());

    if (m_values.models->downloading())
        m_values.models->cancelDownload();

    m_server->endMemoryWatch();  // also removes the pause marker
    m_health->end(false);
    m_speech->endFollowing();
    m_display->end();
    m_config->endTypingWatch();
    m_speech->end();
    m_server->unload();
}

void AppModel::stopForQuit()
{
    stop();
    // A launch still waiting for its server to load will never resume to stop it.
    if (const std::optional<LlamaServer> starting = m_values.models->startingServer())
        m_server->end(*starting);
    m_ending.killAfter(m_timing.killGrace, m_timing.quitPoll);
}

// ---- Dictation ---------------------------------------------------------------------------------

void AppModel::toggle()
{
    // Ignored unless ready. During a speech restart the press is answered with a note instead of
    // reaching the engine.
    if (!m_ready)
        return;
    if (m_speech->restarting()) {
        answerWhileRestarting();
        return;
    }
    m_speech->toggle();
}

void AppModel::holdPressed()
{
    if (m_ready && m_speech->restarting()) {
        answerWhileRestarting();
        return;
    }
    if (m_ready)
        m_speech->holdPressed();
}

void AppModel::holdReleased()
{
    // A release during a restart is dropped. The press it pairs with got the restart note and
    // never reached the engine.
    if (m_ready && !m_speech->restarting())
        m_speech->holdReleased();
}

void AppModel::cancel()
{
    // When cancel returns false (nothing was cancelled), no cancel note is shown.
    if (!m_ready || m_speech->restarting() || !m_speech->cancel(m_speech->dictationActive()))
        return;
    m_display->noteCancel(cancelNoteDuration);
    updateOverlay();
}

void AppModel::answerWhileRestarting()
{
    m_speech->pressedWhileRestarting();
    refreshStatus();
    m_display->notePressWhileRestarting(cancelNoteDuration);
}

void AppModel::updateOverlay()
{
    // The state is read once, and lastState is taken before follow runs, so the server is told
    // whether this read differs from the last one.
    const QString state = m_speech->readState();
    const QString previous = m_speech->lastState();
    m_server->engineStateRead(state, state != previous);
    m_speech->follow(state);
    DictationDisplay::Facts facts;
    facts.cleaningUp =
        QFileInfo::exists(m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::cleanupState));
    // The display treats cleanup as off while the server is restarting, as well as when it is
    // turned off.
    facts.cleanupOff = m_server->cleanupOff() || m_server->restarting();
    facts.hold = holdToTalk();
    // A key of the desktop's own shows as key caps only where it is the shortcut's keys
    // (Tarnik added it to GNOME's shortcuts and nobody changed it there since).
    facts.desktopKey = !toggleCommand.isEmpty() && m_desktopKeys != m_shortcut.name();
    m_display->show(state, previous, facts, m_shortcut);
}

// ---- Memory pressure ---------------------------------------------------------------------------

void AppModel::watchMemory()
{
    // The fields are copied in at each call, so changes to memorySource or idleUnloadDelay take
    // effect at the next watch.
    m_server->memorySource = memorySource;
    m_server->idleUnloadDelay = idleUnloadDelay;
    m_server->watchMemory();
}

void AppModel::memory(MemoryLevel level) { m_server->memory(level); }

void AppModel::scheduleIdleUnload()
{
    m_server->idleUnloadDelay = idleUnloadDelay;
    m_server->scheduleIdleUnload();
}

void AppModel::idleUnloadDue() { m_server->idleUnloadDue(); }


// ---- The status line -------------------------------------------------------------------------

StatusFacts AppModel::statusFacts() const
{
    StatusFacts facts;
    facts.phase = m_phase;
    facts.startShortcut = m_startShortcut;
    facts.step = m_step;
    facts.fetchText = m_fetchText;
    facts.modelLabel = m_values.models->tier.label;
    facts.failure = m_failure;
    // Restart, server and memory facts are filled only in the Ready phase; other phases keep their
    // defaults.
    if (m_phase == StatusFacts::Phase::Ready) {
        facts.speechRestart = m_speech->restartReason();
        facts.serverRestarting = m_server->restarting();
        facts.memory = m_server->memoryFacts();
    }
    facts.shortcutName = m_shortcut.name();
    facts.toggleCommand = toggleCommand;
    facts.desktopKeys = m_desktopKeys;
    facts.typing = m_config->typingFact();
    if (m_config->vocabularyLeftOut())
        facts.leftOutConfig = ManagedConfig::path(m_values.support);
    facts.notice = m_notice;
    return facts;
}

void AppModel::refreshStatus()
{
    // A notice lasts only until the next refresh, since refreshStatus clears it and showNotice
    // sets it.
    m_notice.clear();
    applyStatus(statusFacts());
}

void AppModel::showNotice(const QString &sentence)
{
    m_notice = sentence;
    applyStatus(statusFacts());
}

void AppModel::applyStatus(const StatusFacts &facts)
{
    const StatusLine line = StatusLine::compute(facts);
    // Each flag emits its signal only when its value actually changes.
    if (m_ready != line.ready) {
        m_ready = line.ready;
        emit readyChanged();
    }
    if (m_busy != line.busy) {
        m_busy = line.busy;
        emit busyChanged();
    }
    if (m_failed != line.failed) {
        m_failed = line.failed;
        emit failedChanged();
    }
    // A line with no text keeps the current status text.
    if (line.text && *line.text != m_status) {
        m_status = *line.text;
        emit statusChanged();
    }
}

QString AppModel::readyLine() const
{
    return StatusLine::readyLine(statusFacts());
}

QString AppModel::noGlobalShortcutText(const QString &command)
{
    return StatusLine::noGlobalShortcutText(command);
}

void AppModel::setProgress(std::optional<double> progress)
{
    // The optional values are compared whole, so setting nullopt twice emits nothing the second
    // time.
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged();
}
