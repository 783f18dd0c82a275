#pragma once
/// Looks at other processes by id: whether one exists, its short name, its
/// executable, and whether it listens on a local TCP port. Used to recognise a
/// completion server an earlier launch left behind, and to leave every other
/// program alone. Reads only; never signals anything.

#include <QString>
#include <optional>
#include <sys/types.h>

class ProcessInspector {
public:
    virtual ~ProcessInspector() = default;

    /// Signal 0 can be delivered to the id (the process exists and is ours to signal).
    virtual bool exists(pid_t pid) const = 0;
    /// The short process name the kernel keeps (at most 15 bytes on Linux), or none.
    virtual std::optional<QString> processName(pid_t pid) const = 0;
    /// The path of the process's executable, or none (gone, or no access).
    virtual std::optional<QString> executablePath(pid_t pid) const = 0;
    /// The process holds a TCP socket listening on this local port (IPv4 or IPv6).
    virtual bool listens(pid_t pid, quint16 port) const = 0;

    /// This system's inspector (on Linux it reads /proc).
    static const ProcessInspector &system();
};
