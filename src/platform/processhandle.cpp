#include "platform/processhandle.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

int pidfdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int fd, int number)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, number, nullptr, 0));
}

} // namespace

std::shared_ptr<ProcessHandle> ProcessHandle::open(pid_t pid)
{
    if (pid <= 0)
        return nullptr;
    const int fd = pidfdOpen(pid);
    if (fd < 0)
        return nullptr;
    return std::shared_ptr<ProcessHandle>(new ProcessHandle(pid, fd));
}

ProcessHandle::~ProcessHandle()
{
    ::close(m_fd);
}

bool ProcessHandle::running() const
{
    pollfd entry{m_fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // A pidfd becomes readable when its process exits.
    return ready == 0;
}

bool ProcessHandle::signal(int number) const
{
    return pidfdSendSignal(m_fd, number) == 0;
}

void ProcessHandle::killLater(std::shared_ptr<ProcessHandle> handle, std::chrono::milliseconds delay)
{
    if (!handle)
        return;
    std::thread([handle = std::move(handle), delay] {
        std::this_thread::sleep_for(delay);
        if (handle->running())
            handle->signal(SIGKILL);
    }).detach();
}
