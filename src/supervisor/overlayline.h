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

    /// `state` is the trimmed engine state; `cleaningUp` whether Scrivel's
    /// "cleanup-state" entry exists; `cleanupOff` whether the cleanup model is
    /// unloaded for memory.
    static OverlayLine forState(const QString &state, bool microphoneLost, bool cleaningUp, bool cleanupOff);

    friend bool operator==(const OverlayLine &, const OverlayLine &) = default;
};
