#pragma once
/// The completion server (llama-server) while dictation runs: starting it or adopting
/// the one an earlier run left, its warm-up and speed sample, unloading the cleanup
/// model under memory pressure and loading it again, and starting the server again
/// after a crash. While it is down on purpose or restarting, a marker tells Scrivel
/// to type transcripts as heard. Owns the server, its timers and the pressure
/// source. Main thread only.

#include "catalogue/hardware.h"
#include "platform/memorypressuresource.h"
#include "store/llamaserver.h"
#include "supervisor/statusline.h"
#include "supervisor/supervisortiming.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class EndingProcesses;
class EngineLog;
class ModelStore;
class QTimer;
struct ProcessValues;

class CompletionEngine final : public QObject {
    Q_OBJECT

public:
    CompletionEngine(ProcessValues &values, SupervisorTiming timing, EndingProcesses &ending,
                     QObject *parent = nullptr);
    ~CompletionEngine() override;

    void setLog(std::shared_ptr<EngineLog> log) { m_log = std::move(log); }
    /// Dictation is ready: reloads and restarts may proceed. Cleared by a stop.
    void setReady(bool ready) { m_ready = ready; }
    /// Seam, filled by the owner: the speech engine's state now ("idle" and so on).
    std::function<QString()> engineState;

    /// Starts the server (or adopts the one the pid file names), waits for it to load
    /// the model and measures its speed. Throws with a whole sentence when the model
    /// cannot be loaded. False when this object went away meanwhile.
    QCoro::Task<bool> load();
    const std::optional<LlamaServer> &server() const { return m_server; }
    /// The served model's speed, measured after its warm-up by this run.
    const std::optional<CleanupSpeed> &servedSpeed() const { return m_servedSpeed; }
    /// The measured speed was another model's.
    void forgetSpeed() { m_servedSpeed.reset(); }
    /// Stops the server in use, listing it as ending.
    void unload();
    /// Stops this server, listing it as ending (also one still starting when quitting).
    void end(const LlamaServer &server);
    /// Down while it should run: exited, and not on purpose for memory.
    bool gone() const;
    /// Logs how a server found gone ended, drops its records and forgets it; false
    /// when there was none.
    bool forgetExited();

    // ---- Restart after a crash ----------------------------------------------------------
    void beginRestart(std::chrono::milliseconds delay);
    void cancelRestarts();
    bool restarting() const { return m_restarting; }

    // ---- Memory pressure -----------------------------------------------------------------
    std::function<std::unique_ptr<MemoryPressureSource>()> memorySource = &MemoryPressureSource::create;
    std::chrono::milliseconds idleUnloadDelay{std::chrono::minutes(3)};
    /// Starts following memory pressure and applies the current level.
    void watchMemory();
    /// Stops following it, back at normal with the marker removed.
    void endMemoryWatch();
    /// Applies a memory level: warn, unload, or reload the cleanup model.
    void memory(MemoryLevel level);
    /// The speech engine's state was read; `changed` when it differs from the last reading.
    void engineStateRead(const QString &state, bool changed);
    void scheduleIdleUnload();
    void idleUnloadDue();
    /// Writes the pause marker and stops the server.
    void pause();
    /// Starts and warms up the server again and removes the marker, unless a stop, a
    /// second reload or returning pressure makes that moot.
    QCoro::Task<> resume();
    MemoryLevel memoryLevel() const { return m_memoryLevel; }
    bool cleanupOff() const { return m_cleanupOff; }
    bool idleUnloadArmed() const { return m_idleUnload != nullptr; }
    bool reloading() const { return m_reloading; }
    bool watchingMemory() const { return m_pressure != nullptr; }
    /// What the status says of memory.
    StatusFacts::Memory memoryFacts() const;

signals:
    /// Something the status line shows changed.
    void changed();
    /// The cleanup model could not be loaded again: dictation cannot go on.
    void failed(const QString &sentence);

private:
    QCoro::Task<> restart(int generation);
    /// Starts the server as a launch does. Empty when it could not, with the reason in
    /// `failure`, or when it came up after `wanted` stopped holding (it is stopped again).
    static QCoro::Task<std::optional<LlamaServer>> startWanted(ModelStore *models, QString binary,
                                                               std::shared_ptr<EngineLog> log,
                                                               std::function<bool()> wanted, QString &failure);
    void cancelIdleUnload();
    void writePauseMarker();
    void removePauseMarker();

    ProcessValues &m_values;
    SupervisorTiming m_timing;
    EndingProcesses &m_ending;
    std::shared_ptr<EngineLog> m_log;
    bool m_ready = false;
    std::optional<LlamaServer> m_server;
    std::optional<CleanupSpeed> m_servedSpeed;

    bool m_restarting = false;
    int m_generation = 0;
    QTimer *m_restartTimer = nullptr;

    std::unique_ptr<MemoryPressureSource> m_pressure;
    MemoryLevel m_memoryLevel = MemoryLevel::Normal;
    bool m_cleanupOff = false;
    QTimer *m_idleUnload = nullptr;
    bool m_reloading = false;
};
