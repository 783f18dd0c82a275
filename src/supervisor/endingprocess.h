#pragma once
/// A process the supervisor asked to end and that may still run: the next launch
/// waits for it, and quitting kills it when it outlives the grace period.

#include <functional>
#include <memory>
#include <sys/types.h>

class ProcessHandle;

struct EndingProcess {
    pid_t pid = 0;
    /// Whether it still runs; answers correctly on a blocked main thread too.
    std::function<bool()> running;
    /// For a kill that cannot reach a reused process id; may be null (adopted servers).
    std::shared_ptr<ProcessHandle> handle;
};
