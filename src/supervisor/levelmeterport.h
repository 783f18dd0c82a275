#pragma once
/// What the supervisor needs of the microphone level meter: start and stop, and
/// two callbacks delivered on the main thread. The real meter taps the default
/// audio input in the GUI library; headless tests plug in a fake.

#include <functional>

class LevelMeterPort {
public:
    virtual ~LevelMeterPort() = default;
    /// Begins metering the default input; does nothing when running; fails silently.
    virtual void start() = 0;
    /// Ends metering; does nothing when stopped.
    virtual void stop() = 0;

    /// Every new smoothed level between 0 and 1.
    std::function<void(float level)> onLevel;
    /// The input device was lost; the meter has stopped by itself.
    std::function<void()> onDisconnect;
};
