#pragma once
/// The overlay's line for one reading of the engine state: what to show (prefix,
/// whether the shortcut's key caps follow, suffix), or to hide the panel, or to
/// leave it as it is. No I/O: the caller reads the state and the cleanup entries.

#include <QString>

struct OverlayLine final {
    enum class Action { Keep, Show, Hide };

    Action action = Action::Keep;
    QString prefix;
    bool keys = false;
    QString suffix;

    /// What the line needs besides the engine state.
    struct Context {
        bool microphoneLost = false;
        bool cleaningUp = false;  // Scrivel's "cleanup-state" entry exists
        bool cleanupOff = false;  // the cleanup model is unloaded for memory
        bool hold = false;        // the shortcut is held to talk and released to finish
        bool cancelled = false;   // a cancel was asked for a moment ago (outranks everything)
        bool desktopKey = false;  // a key bound in the desktop, other than the shortcut, finishes
    };

    /// `state` is the trimmed engine state.
    static OverlayLine forState(const QString &state, const Context &context);

    /// Whether the engine is busy with a dictation in this state: recording it,
    /// transcribing it or typing it. The words a cancel applies to.
    static bool dictating(const QString &state);

    friend bool operator==(const OverlayLine &, const OverlayLine &) = default;
};
