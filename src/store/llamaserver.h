#pragma once
/// A completion server in use: one this process spawned, or one an earlier launch
/// left running that this launch adopted by its process id. A value; copies share
/// the process. Both kinds carry a pidfd handle taken when the server was found,
/// so every later signal reaches that very process even if its id is reused.

#include "platform/processhandle.h"

#include <QProcess>
#include <memory>
#include <sys/types.h>

class LlamaServer final {
public:
    enum class Kind { Spawned, Adopted };

    /// A server this process has just started. The QProcess is used on the main
    /// thread only. When the last copy goes away while the server still runs, the
    /// QProcess is kept until the server ends and deleted then: QProcess's own
    /// destructor would kill the server at once and block until it died, cutting
    /// short the clean exit a stop has asked for (or killing a server nobody stopped).
    static LlamaServer spawned(std::unique_ptr<QProcess> process);
    /// A server adopted by id.
    static LlamaServer adopted(pid_t pid);

    Kind kind() const { return m_kind; }
    pid_t pid() const { return m_pid; }
    /// The process has not exited. (An exited process whose parent has not yet
    /// collected it counts as gone, where signal 0 would still reach it.)
    bool alive() const;
    /// The spawned process (null for an adopted server).
    const std::shared_ptr<QProcess> &process() const { return m_process; }
    /// A thread-safe handle on the process, for signals sent off the main thread
    /// (null when the process was already gone when it was found).
    const std::shared_ptr<ProcessHandle> &handle() const { return m_handle; }

private:
    Kind m_kind = Kind::Adopted;
    pid_t m_pid = 0;
    std::shared_ptr<QProcess> m_process;
    std::shared_ptr<ProcessHandle> m_handle;
};
