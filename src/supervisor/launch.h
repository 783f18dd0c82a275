#pragma once
/// One launch, from nothing to dictation ready: the runtime folders and the engine
/// log, the engines looked up, the models fetched, the completion server loaded and
/// measured, the engine configuration written, and the speech engine started and
/// waited for until it is idle. One coroutine over the two engine objects; what
/// fails throws a whole sentence (LaunchProblem, SystemError) or CancelledError.

#include "supervisor/statusline.h"
#include "supervisor/supervisortiming.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class CompletionEngine;
class EndingProcesses;
class EngineConfig;
class EngineLog;
class SpeechEngine;
struct ProcessValues;

class Launch final : public QObject {
    Q_OBJECT

public:
    struct Parts {
        ProcessValues &values;
        SupervisorTiming timing;
        EndingProcesses &ending;
        CompletionEngine &server;
        SpeechEngine &speech;
        EngineConfig &config;
    };
    explicit Launch(Parts parts, QObject *parent = nullptr);

    /// Filled by the owner: the memory budget's report for the log's head.
    std::function<QString()> budgetReport;
    /// Filled by the owner: puts the runtime marks of the user's settings in place.
    std::function<void()> placeMarks;
    /// Each step as it begins, and the download's reports while fetching.
    std::function<void(StatusFacts::Step)> onStep;
    std::function<void(const QString &text, std::optional<double> fraction)> onFetch;
    /// The engine log of this launch, as soon as it is open.
    std::function<void(std::shared_ptr<EngineLog>)> onLog;

    /// Runs the steps until the speech engine is idle: true when it is, false when
    /// this object went away meanwhile.
    QCoro::Task<bool> run();
    /// A download of this launch runs (its reports are taken).
    bool fetching() const { return m_fetching; }
    void endFetching() { m_fetching = false; }

private:
    Parts m_parts;
    bool m_fetching = false;
};
