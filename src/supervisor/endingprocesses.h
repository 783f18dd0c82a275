#pragma once
/// The processes the supervisor asked to end and that may still run (engines, and
/// completion servers unloaded for memory): a new engine waits for the old one to
/// be gone, and quitting kills what outlives the grace period. Main thread only.

#include "supervisor/endingprocess.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <chrono>

class EndingProcesses final {
public:
    /// Forgets those that have ended: each entry holds a process handle, a descriptor.
    void prune();
    void add(EndingProcess process);
    bool anyRunning() const;
    const QList<EndingProcess> &list() const { return m_list; }
    /// Waits (without blocking) until none runs, at most `checks` pauses of `pause`.
    /// The caller checks afterwards that what it belongs to still exists.
    QCoro::Task<> finished(int checks, std::chrono::milliseconds pause) const;
    /// Blocks up to `grace` for them to end, kills what remains and forgets them all.
    void killAfter(std::chrono::milliseconds grace, std::chrono::milliseconds poll);

private:
    QList<EndingProcess> m_list;
};
