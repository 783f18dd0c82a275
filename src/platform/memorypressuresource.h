#pragma once
/// Tells the supervisor when the machine's memory level changes, and what the level
/// is right now. Changes are measured from the level at start(): a source started
/// under pressure does not announce that pressure, so read currentLevel() for it.
/// Everything here is used on the main thread, and `onChange` runs there, whatever
/// thread the implementation watches on. No call of `onChange` follows cancel() or
/// the source's destruction. The Linux implementation is MemoryPressurePoller.

#include "platform/memorylevel.h"

#include <functional>
#include <memory>

class MemoryPressureSource {
public:
    virtual ~MemoryPressureSource() = default;

    /// Begins watching; does nothing while already watching. A cancelled source can
    /// be started again.
    virtual void start() = 0;
    /// Ends watching. Changes already on their way are dropped.
    virtual void cancel() = 0;
    /// The level the system reports now; normal when it cannot be read.
    virtual MemoryLevel currentLevel() const = 0;

    /// Called with each new level, in the order the changes happened; an empty
    /// callback drops them.
    std::function<void(MemoryLevel)> onChange;

    /// This system's source (on Linux: PSI and MemAvailable from /proc, once a second).
    static std::unique_ptr<MemoryPressureSource> create();

protected:
    MemoryPressureSource() = default;
    MemoryPressureSource(const MemoryPressureSource &) = delete;
    MemoryPressureSource &operator=(const MemoryPressureSource &) = delete;

    /// For implementations: runs `onChange` if it is set.
    void fireChange(MemoryLevel level)
    {
        // A copy, so a callback that replaces onChange does not destroy itself mid-call.
        if (const std::function<void(MemoryLevel)> callback = onChange)
            callback(level);
    }
};
