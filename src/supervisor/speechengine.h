#pragma once
/// The speech engine (the VoxType daemon): starting it with the shared environment,
/// following its state file, asking it to record, stop, cancel or toggle, and starting
/// it again after a crash or for a changed configuration. Owns its process, its
/// watch and its restart timer. Main thread only.

#include "supervisor/statusline.h"
#include "supervisor/supervisortiming.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class EndingProcesses;
class EngineLog;
class ProcessHandle;
class QProcess;
class QTimer;
class StateFileWatch;
struct ProcessValues;

class SpeechEngine final : public QObject {
    Q_OBJECT

public:
    SpeechEngine(ProcessValues &values, SupervisorTiming timing, EndingProcesses &ending,
                 std::function<QProcessEnvironment()> environment, QObject *parent = nullptr);
    ~SpeechEngine() override;

    /// The log of the current launch (null before the first): the engine's output goes there.
    void setLog(std::shared_ptr<EngineLog> log) { m_log = std::move(log); }
    /// Dictation is ready: restarts may proceed. Cleared by a stop.
    void setReady(bool ready) { m_ready = ready; }

    /// Starts a VoxType process with the shared environment, its output to the log (or
    /// /dev/null), its input from /dev/null. Throws SystemError when it cannot start.
    std::shared_ptr<QProcess> spawn(const QString &executable, const QStringList &arguments);
    /// Starts the daemon with the managed configuration. Throws SystemError.
    void startDaemon();
    enum class Loading { Idle, Exited, TooSlow, Abandoned };
    /// Waits for the daemon to say "idle", checking at once and then after each pause;
    /// Abandoned once `wanted` stops holding (checked after each pause).
    QCoro::Task<Loading> untilIdle(std::function<bool()> wanted);
    bool running() const;
    pid_t pid() const;
    /// Asks the daemon to end (killed after the grace period), listed as ending, and forgets it.
    void end();
    /// Logs how a daemon found gone ended and forgets it; false when there was none.
    bool forgetExited();

    /// The trimmed engine state ("idle", "recording", "transcribing"), empty when unreadable.
    QString readState() const;

    // ---- Dictation ---------------------------------------------------------------------
    void toggle();
    void holdPressed();
    void holdReleased();
    /// Cancels the dictation in progress; false when none is (`activeBefore`: a
    /// dictation was seen running at the last reading).
    bool cancel(bool activeBefore);
    /// Follows the state file from now on (stateChanged on each change, and once now).
    void startWatching();
    /// Takes in a reading of the state: a quick tap's stop once recording begins, the
    /// dictation's start and end.
    void follow(const QString &state);
    /// Forgets the watch, the last state and any press on its way.
    void endFollowing();
    QString lastState() const { return m_lastState; }
    bool watching() const { return m_watcher != nullptr; }
    bool dictationActive() const { return m_dictationActive; }
    bool holdStartPending() const { return m_holdStartPending; }

    // ---- Restarts ------------------------------------------------------------------------
    /// Starts the daemon again after `delay` (it was found gone).
    void beginRestart(std::chrono::milliseconds delay, bool dictationLost);
    /// Ends the daemon and starts it again with the configuration now written; true
    /// when it is back, idle.
    QCoro::Task<bool> restartForConfig(StatusFacts::SpeechRestart reason);
    /// A press came while restarting: the status no longer speaks of the lost dictation.
    void pressedWhileRestarting();
    /// Forgets a restart waiting or under way.
    void cancelRestarts();
    bool restarting() const { return m_restart != StatusFacts::SpeechRestart::None; }
    StatusFacts::SpeechRestart restartReason() const { return m_restart; }

signals:
    void stateChanged();
    void dictationActiveChanged(bool active);
    /// A command could not be started: the sentence says why.
    void commandFailed(const QString &sentence);
    /// A restart began (the display ends) or came back (the engine idle again).
    void restartBegan();
    void restarted();
    /// A restart that never became idle: dictation cannot go on.
    void failed(const QString &sentence);

private:
    struct Process {
        std::shared_ptr<QProcess> process;
        std::shared_ptr<ProcessHandle> handle;
        bool running() const;
    };
    bool record(const QString &command);
    QString cancelMarker() const;
    void setDictationActive(bool active);
    QCoro::Task<> restart(int generation);
    void removeRuntimeMarks() const;

    ProcessValues &m_values;
    SupervisorTiming m_timing;
    EndingProcesses &m_ending;
    std::function<QProcessEnvironment()> m_environment;
    std::shared_ptr<EngineLog> m_log;
    std::optional<Process> m_daemon;
    bool m_ready = false;

    StateFileWatch *m_watcher = nullptr;
    QString m_lastState;
    bool m_dictationActive = false;
    bool m_holdStartPending = false;  // a hold's start is on its way to the engine
    bool m_stopAfterStart = false;    // ... and the keys were already let go

    StatusFacts::SpeechRestart m_restart = StatusFacts::SpeechRestart::None;
    int m_generation = 0;
    QTimer *m_restartTimer = nullptr;
};
