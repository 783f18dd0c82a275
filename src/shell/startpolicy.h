#pragma once
/// What the tray application does at start once it has tried to register the
/// shortcut: whether dictation starts by itself and whether the setup window comes
/// forward. A plain function of three facts, so a table test drives it directly.

struct StartPolicy {
    /// How the shortcut's registration went.
    enum class Hotkey {
        Registered,
        /// Another program holds the combination.
        Taken,
        /// This desktop lets no program register one; a desktop key bound to
        /// "tarnik --toggle" does the job instead.
        NotOffered,
    };

    bool startDictation = false;
    bool showWindow = false;
    /// The shortcut is taken: say so, and offer the recorder.
    bool shortcutTaken = false;
    /// No global shortcut here: say what works instead.
    bool noGlobalShortcut = false;

    bool operator==(const StartPolicy &) const = default;

    /// `quietLaunch`: started by the desktop's autostart entry, or the first run
    /// after an update.
    static StartPolicy decide(Hotkey hotkey, bool onboarded, bool quietLaunch)
    {
        if (hotkey == Hotkey::Taken)
            return {false, true, true, false};
        const bool noGlobalShortcut = hotkey == Hotkey::NotOffered;
        if (!onboarded)
            return {false, true, false, noGlobalShortcut};
        return {true, !quietLaunch, false, noGlobalShortcut};
    }
};
