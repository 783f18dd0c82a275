#pragma once
/// The two grants dictation needs, as this desktop answers them: the microphone
/// (a default audio input exists) and typing into other windows (XTEST on X11, a
/// writable /dev/uinput on Wayland). Tests replace the queries.

#include <functional>

class PermissionQueries {
public:
    virtual ~PermissionQueries() = default;
    virtual bool microphoneGranted() = 0;
    virtual bool accessibilityGranted() = 0;
    /// Asks for microphone access; `done` runs on the main thread with the answer.
    virtual void requestMicrophone(std::function<void(bool granted)> done) = 0;
    /// Leads the user to where typing into other windows is allowed.
    virtual void promptAccessibility() = 0;
};
