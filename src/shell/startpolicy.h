#pragma once
/// What the tray application does at start once it has tried to register the
/// shortcut: whether dictation starts by itself and whether the setup window comes
/// forward. A plain function of three facts, so a table test drives it directly.

struct StartPolicy {
    bool startDictation = false;
    bool showWindow = false;
    /// The shortcut is taken: say so, and offer the recorder.
    bool shortcutTaken = false;

    bool operator==(const StartPolicy &) const = default;

    /// `quietLaunch`: started by the desktop's autostart entry, or the first run
    /// after an update.
    static StartPolicy decide(bool shortcutAccepted, bool onboarded, bool quietLaunch)
    {
        if (!shortcutAccepted)
            return {false, true, true};
        if (!onboarded)
            return {false, true, false};
        return {true, !quietLaunch, false};
    }
};
