#pragma once
/// A handle on one process that stays bound to it even after it exits and its id
/// is reused (a Linux pidfd). Usable from any thread, so the delayed kills that run
/// off the main thread touch only the process they were given.

#include <chrono>
#include <memory>
#include <sys/types.h>

class ProcessHandle final {
public:
    /// A handle on a running process, or null when it cannot be opened (gone, no access).
    static std::shared_ptr<ProcessHandle> open(pid_t pid);
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;

    pid_t pid() const { return m_pid; }
    /// True until the process has exited.
    bool running() const;
    /// Delivers a signal to this very process; false when it is gone.
    bool signal(int number) const;
    /// After the delay, on a background thread: SIGKILL if the process still runs.
    static void killLater(std::shared_ptr<ProcessHandle> handle, std::chrono::milliseconds delay);

private:
    ProcessHandle(pid_t pid, int fd) : m_pid(pid), m_fd(fd) {}
    pid_t m_pid;
    int m_fd;
};
