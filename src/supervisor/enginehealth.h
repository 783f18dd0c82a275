#pragma once
/// Engines that heal: every two seconds while dictation runs, a check finds an engine
/// gone and, within the restart policy's budget, has that engine started again
/// instead of stopping everything. Each exit and each restart goes to the engine log.
/// Owns the check's timer and the history of restarts.

#include "supervisor/supervisortiming.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>

class CompletionEngine;
class EndingProcesses;
class EngineLog;
class QTimer;
class SpeechEngine;

class EngineHealth final : public QObject {
    Q_OBJECT

public:
    EngineHealth(SupervisorTiming timing, SpeechEngine &speech, CompletionEngine &server, EndingProcesses &ending,
                 QObject *parent = nullptr);

    void setLog(std::shared_ptr<EngineLog> log) { m_log = std::move(log); }
    /// Seams, filled by the owner: a stop was made; a launch runs.
    std::function<bool()> stopping;
    std::function<bool()> launching;
    /// Whether a dictation runs now: one lost to a crash is said so.
    std::function<bool()> dictating;

    /// Arms the check (dictation became ready).
    void watch();
    /// Disarms it and forgets waiting restarts; `historyToo` also forgets the history
    /// of restarts (a new start earns a new budget).
    void end(bool historyToo);
    bool armed() const { return m_timer != nullptr; }
    /// One check now.
    void check();

signals:
    /// An engine stopped more often than the budget allows: dictation must stop.
    void gaveUp();

private:
    void logRestart(const QString &what, std::chrono::milliseconds delay, const QList<qint64> &history) const;

    SupervisorTiming m_timing;
    SpeechEngine &m_speech;
    CompletionEngine &m_server;
    EndingProcesses &m_ending;
    std::shared_ptr<EngineLog> m_log;
    QTimer *m_timer = nullptr;
    QList<qint64> m_speechRestarts;
    QList<qint64> m_serverRestarts;
};
