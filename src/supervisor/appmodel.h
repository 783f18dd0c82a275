#pragma once
/// The dictation supervisor's public face: the one observable object the windows,
/// the tray and the tests see. It owns and wires the parts that do the work (the
/// launch, the speech engine, the completion server, the engine configuration, the
/// engines' health check and the dictation display) and computes the one status line
/// from their states. Main thread only. Reaches the overlay, the level meter and the
/// permission queries through small interfaces, so it runs headless in tests.
///
/// `progress` is published as a QVariant: a double from 0 to 1 while a download
/// shows progress, a null QVariant when none is shown (C++ callers use progress()).
/// `choice` is published as text: the chosen tier's name, empty for automatic.

#include "catalogue/hardware.h"
#include "shortcut/shortcut.h"
#include "platform/memorypressuresource.h"
#include "store/llamaserver.h"
#include "supervisor/endingprocess.h"
#include "supervisor/endingprocesses.h"
#include "supervisor/statusline.h"
#include "supervisor/supervisortiming.h"
#include "supervisor/typingplan.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class CompletionEngine;
class DictationDisplay;
class EngineConfig;
class EngineHealth;
class EngineLog;
class Launch;
class LevelMeterPort;
class OverlayPort;
class PermissionQueries;
class SpeechEngine;
class VocabularyFile;
class QProcess;
class QSettings;
class QTimer;
struct ProcessValues;

class AppModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
    Q_PROPERTY(QVariant progress READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(Shortcut shortcut READ shortcut NOTIFY shortcutChanged)
    Q_PROPERTY(QString choice READ choiceName NOTIFY choiceChanged)

public:
    AppModel(ProcessValues &values, QSettings &settings, OverlayPort &overlay, LevelMeterPort &meter,
             PermissionQueries &permissionQueries, SupervisorTiming timing = SupervisorTiming(),
             QObject *parent = nullptr);
    ~AppModel() override;

    // ---- Observable state --------------------------------------------------------------
    QString status() const { return m_status; }
    bool busy() const { return m_busy; }
    bool ready() const { return m_ready; }
    bool failed() const { return m_failed; }
    std::optional<double> progress() const { return m_progress; }
    QVariant progressValue() const { return m_progress ? QVariant(*m_progress) : QVariant(); }
    Shortcut shortcut() const { return m_shortcut; }
    std::optional<QString> choice() const { return m_choice; }
    QString choiceName() const { return m_choice.value_or(QString()); }

    // ---- Other fields ------------------------------------------------------------------
    /// Start again as soon as the running launch has ended (set by the model chooser).
    bool restartPending = false;
    /// Filled by the application: registers a shortcut as the global hotkey.
    std::function<bool(const Shortcut &)> registerShortcut;
    /// Filled by the application: after a refused registration, true when the desktop
    /// was asked to bind the shortcut and did not confirm it (rather than another
    /// program holding it).
    std::function<bool()> refusalUnconfirmed;
    /// Filled by the application where the desktop lets no program register a global
    /// shortcut: the command a key in the desktop's own settings runs instead ("<path
    /// of tarnik> --toggle"). Empty while the shortcut is a global hotkey.
    QString toggleCommand;
    /// Filled by the application: the line that names the way the shortcut reaches
    /// Tarnik on this desktop and what the user can do ("Shortcut: KDE global
    /// shortcuts. ...").
    QString shortcutPathLine;
    /// Filled by the application where a key in the desktop's own keyboard settings
    /// runs toggleCommand and Tarnik can add that key itself (GNOME): adds it (true) or
    /// takes it out (false); false with a whole sentence in the error when it cannot.
    std::function<bool(bool add, QString *error)> setDesktopKey;
    /// The keys of that desktop key ("Control-Alt-X"), empty while there is none.
    QString desktopKeys() const { return m_desktopKeys; }
    void setDesktopKeys(const QString &keys);
    /// Filled by the application: brings the setup window forward.
    std::function<void()> onSetupNeeded;
    /// Seam: the memory the system considers available (Hardware::availableBytes()).
    std::function<std::optional<quint64>()> availableMemory;

    bool stopping() const { return m_stopping; }
    const QList<EndingProcess> &ending() const { return m_ending.list(); }
    /// The VoxType daemon of the last launch still runs.
    bool engineRunning() const;
    /// Its process id, or 0.
    pid_t enginePid() const;
    const std::optional<LlamaServer> &server() const;
    /// The two-second engine check is armed.
    bool healthCheckArmed() const;
    /// An engine the health check found gone is waiting for its restart or starting again.
    bool speechRestarting() const;
    bool serverRestarting() const;
    /// The open engine log of the last launch (null before the first).
    const std::shared_ptr<EngineLog> &log() const { return m_log; }

    // ---- Operations --------------------------------------------------------------------
    /// Checks the permissions and the memory budget, then begins a launch. Does
    /// nothing while a launch runs or dictation is ready.
    void start();
    /// Takes everything down: the download, the timers, the meter and overlay, the
    /// VoxType daemon (SIGKILL after the grace period) and the completion server.
    /// Returns at once; does not touch busy, failed, progress or status.
    void stop();
    /// stop(), then blocks up to the grace period for the processes to end and kills
    /// what remains. For quitting.
    void stopForQuit();

    /// Asks for the microphone and, once that is settled, leads the user to allow
    /// typing into other windows.
    void permissions();

    /// The process environment with the four variables the engines and Scrivel share.
    QProcessEnvironment engineEnvironment() const;
    /// The trimmed engine state ("idle", "recording", "transcribing"), empty when unreadable.
    QString readState() const;

    // ---- The user's choices (appmodelchoices.cpp) ----------------------------------------
    /// The served cleanup model in one line: its label and " model" (with how long
    /// it takes for a 40-word dictation once measured), or that the memory is too
    /// little for any.
    QString modelLine() const;
    /// The served model's speed, measured after its warm-up by this run.
    const std::optional<CleanupSpeed> &servedSpeed() const;
    /// Records the tier choice (none means automatic) and serves it: restarts a running
    /// dictation, restarts a launch in progress once it has ended, else waits for the
    /// next start. Choosing the current choice does nothing.
    void choose(const std::optional<QString> &name);
    /// Makes `shortcut` the dictation shortcut when the system accepts it as the
    /// global hotkey; otherwise keeps (and registers again) the current one and says so.
    void setShortcut(const Shortcut &shortcut);
    /// The status for a current shortcut the system refused at start: taken by
    /// another program, or not confirmed by the desktop.
    void shortcutRefusedAtStart();
    /// The status at start where no global shortcut exists: what works instead.
    void noGlobalShortcutAtStart();
    /// The one sentence that says this desktop registers no shortcut for programs and
    /// that a desktop key bound to `command` starts and finishes dictation.
    static QString noGlobalShortcutText(const QString &command);
    /// "Ready · <shortcut> to dictate", or with no global shortcut what works instead.
    QString readyLine() const;
    /// The stored way the shortcut works: "toggle" (press to start and again to
    /// finish, the default) or "hold" (hold to talk).
    QString shortcutMode() const { return m_shortcutMode; }
    void setShortcutMode(const QString &mode);
    /// Set by the application: whether this desktop reports the shortcut's release,
    /// which holding to talk needs. Without it the shortcut toggles.
    bool holdOffered = true;
    /// Hold to talk is chosen and possible here.
    bool holdToTalk() const { return holdOffered && m_shortcutMode == QLatin1String("hold"); }
    /// Where Scrivel keeps the last dictations (empty for nowhere); the user's own
    /// runtime directory by default, never the support directory.
    QString recentPath;
    /// Whether the last dictations are kept ("keepRecent", on by default).
    bool keepRecent() const;
    /// Records the choice; turning it off removes the kept dictations at once.
    void setKeepRecent(bool keep);
    /// Whether cleaned text may break lines ("lineBreaks", on by default). Off, Scrivel
    /// types every line break and tab as a space, for users who dictate into
    /// terminals, where each one would be a key press.
    bool lineBreaks() const;
    /// Records the choice; it reaches Scrivel from the next dictation on, without an
    /// engine restart.
    void setLineBreaks(bool on);

    // ---- The user's vocabulary (EngineConfig) ---------------------------------------------
    /// Where the vocabulary file is; the settings folder's "vocabulary.txt" by default.
    /// Read once, when the vocabulary is first used (tests point it elsewhere before).
    QString vocabularyPath;
    /// The vocabulary file, read and watched from its first use on. Its changes reach
    /// the speech engine: the configuration is written again and the engine restarted
    /// while no dictation runs.
    VocabularyFile &vocabulary();
    /// An edited engine configuration keeps the vocabulary's hint and corrections
    /// from the speech engine (the ready line then says what to do).
    bool vocabularyLeftOut() const;

    // ---- Typing into other windows (EngineConfig) -----------------------------------------
    /// Seam, filled by the application: the session's typing facts (drivers, daemon,
    /// /dev/uinput, keyboard layout). Left empty, the engine chooses how to type by
    /// itself and the configuration carries no typing block.
    std::function<std::optional<TypingPlan::Facts>()> typingFacts;
    /// The plan for the facts as last gathered, with the user's two typing settings;
    /// none without facts.
    const std::optional<TypingPlan::Plan> &typingPlan() const;
    /// Gathers the facts again and, when the configuration they call for differs
    /// from the one the engine runs with, rewrites it and restarts the speech engine
    /// once no dictation runs. Called when a setting changes, by the setup window,
    /// and every typingInterval while dictation is ready (then gathered off the main
    /// thread: the facts come from helper programs that may each take a moment).
    void checkTyping();
    /// Seam: how often the facts are looked at again while ready (a layout switch).
    std::chrono::milliseconds typingInterval{std::chrono::seconds(30)};
    /// "Fall back to the clipboard" ("typingClipboard", on by default): when nothing
    /// can type, the words wait on the clipboard.
    bool clipboardFallback() const;
    void setClipboardFallback(bool on);
    /// "Paste them" rather than "Type the words" ("typingPaste", off by default).
    bool pasteWords() const;
    void setPasteWords(bool on);

    // ---- Dictation (SpeechEngine, DictationDisplay) ---------------------------------------
    /// Asks VoxType to start or finish a recording; ignored unless ready and the
    /// engine is idle or recording.
    void toggle();
    /// Hold to talk: the shortcut went down. Starts a recording when the engine is idle.
    void holdPressed();
    /// Hold to talk: the shortcut came up. Ends the recording; a release while the
    /// engine is not recording does nothing, unless it ends a start still on its way.
    void holdReleased();
    /// Drops the recording or transcription in progress so that nothing is typed,
    /// and shows "Cancelled" for a moment. Ignored unless a dictation is in progress.
    void cancel();
    /// A dictation is being recorded, transcribed or typed (the time a cancel applies).
    bool dictationActive() const;
    /// Seam: how long "Cancelled" stays on the overlay.
    std::chrono::milliseconds cancelNoteDuration{1000};
    bool cancelNoteShown() const;
    /// Reads the engine state and brings the overlay, the meter, the refresh and
    /// the idle unload in line with it.
    void updateOverlay();
    /// The engine state at the last overlay update (empty when not following).
    QString lastState() const;
    bool microphoneLost() const;
    /// The 0.15-second overlay refresh runs.
    bool refreshing() const;
    /// The state file is watched.
    bool watching() const;

    // ---- Memory pressure (CompletionEngine) -----------------------------------------------
    /// Seam: makes the memory-pressure source (the system's by default).
    std::function<std::unique_ptr<MemoryPressureSource>()> memorySource = &MemoryPressureSource::create;
    /// Seam: how long the engine must stay idle under a warning before the cleanup
    /// model is unloaded.
    std::chrono::milliseconds idleUnloadDelay{std::chrono::minutes(3)};
    /// Starts following memory pressure and applies the current level.
    void watchMemory();
    /// Applies a memory level: warn, unload, or reload the cleanup model.
    void memory(MemoryLevel level);
    /// Arms the idle unload afresh.
    void scheduleIdleUnload();
    /// What the idle unload does when its time is up: unloads the cleanup model if
    /// memory is still short and the engine is idle.
    void idleUnloadDue();
    MemoryLevel memoryLevel() const;
    bool cleanupOff() const;
    bool idleUnloadArmed() const;
    bool reloading() const;
    bool watchingMemory() const;

    // ---- Permissions (appmodelpermissions.cpp) -------------------------------------------
    /// Polls both grants once a second until they are given; one poll at most.
    void watchPermissions();
    bool permissionPolling() const { return m_permissionTimer != nullptr; }
    /// Seam: the poll's interval.
    std::chrono::milliseconds permissionInterval{std::chrono::seconds(1)};

signals:
    void statusChanged();
    void busyChanged();
    void readyChanged();
    void failedChanged();
    void progressChanged();
    void shortcutChanged();
    void desktopKeysChanged();
    void choiceChanged();
    /// The permission answers may have changed; views re-read them.
    void permissionsChanged();
    void shortcutModeChanged();
    void keepRecentChanged();
    void lineBreaksChanged();
    /// The typing plan or one of the typing settings changed.
    void typingChanged();
    /// A dictation began or ended being recorded, transcribed or typed.
    void dictationActiveChanged(bool active);

private:
    void wire();
    QCoro::Task<> launch();
    void becomeReady();
    /// Takes dictation down and shows this failure.
    void fail(const QString &sentence);

    // ---- The status line ------------------------------------------------------------------
    StatusFacts statusFacts() const;
    /// Computes the status line and the flags from the parts' states; drops a notice.
    void refreshStatus();
    /// Shows the answer to what was just done until the next change of state.
    void showNotice(const QString &sentence);
    void applyStatus(const StatusFacts &facts);
    void setProgress(std::optional<double> progress);
    /// Answers a press made while the speech engine restarts, in words.
    void answerWhileRestarting();

    void permissionTick();
    /// Places or removes the runtime mark that tells Scrivel line breaks are off.
    void markLineBreaks() const;

    ProcessValues &m_values;
    QSettings &m_settings;
    PermissionQueries &m_permissionQueries;
    SupervisorTiming m_timing;

    // The parts; children of the model, so destroyed with it.
    EndingProcesses m_ending;
    SpeechEngine *m_speech = nullptr;
    CompletionEngine *m_server = nullptr;
    DictationDisplay *m_display = nullptr;
    EngineHealth *m_health = nullptr;
    EngineConfig *m_config = nullptr;
    Launch *m_launch = nullptr;

    QString m_status = QStringLiteral("Welcome");
    bool m_busy = false;
    bool m_ready = false;
    bool m_failed = false;
    std::optional<double> m_progress;
    StatusFacts::Phase m_phase = StatusFacts::Phase::Welcome;
    StatusFacts::Step m_step = StatusFacts::Step::Preparing;
    StatusFacts::StartShortcut m_startShortcut = StatusFacts::StartShortcut::Registered;
    QString m_fetchText;
    QString m_failure;
    QString m_notice;

    Shortcut m_shortcut;
    std::optional<QString> m_choice;
    QString m_desktopKeys;
    QString m_shortcutMode;
    bool m_stopping = false;
    std::shared_ptr<EngineLog> m_log;
    QTimer *m_permissionTimer = nullptr;
};
