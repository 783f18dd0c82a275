#pragma once
/// A completion server in use: one this process spawned, or one an earlier launch
/// left running that this launch adopted by its process id. A value; copies share
/// the process.

#include "platform/processhandle.h"

#include <QProcess>
#include <memory>
#include <sys/types.h>

class LlamaServer final {
public:
    enum class Kind { Spawned, Adopted };

    /// A server this process started; the QProcess is used on the main thread only.
    static LlamaServer spawned(std::shared_ptr<QProcess> process);
    /// A server adopted by id; alive while signal 0 can be delivered to it.
    static LlamaServer adopted(pid_t pid);

    Kind kind() const { return m_kind; }
    pid_t pid() const { return m_pid; }
    /// Spawned: the process still runs. Adopted: signal 0 reaches the id.
    bool alive() const;
    /// The spawned process (null for an adopted server).
    const std::shared_ptr<QProcess> &process() const { return m_process; }
    /// A thread-safe handle on the process, for signals sent off the main thread
    /// (null when the process could not be opened).
    const std::shared_ptr<ProcessHandle> &handle() const { return m_handle; }

private:
    Kind m_kind = Kind::Adopted;
    pid_t m_pid = 0;
    std::shared_ptr<QProcess> m_process;
    std::shared_ptr<ProcessHandle> m_handle;
};
