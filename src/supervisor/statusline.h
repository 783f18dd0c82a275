#pragma once
/// The supervisor's one status line and its three flags, computed from the states of
/// its parts. Nothing assigns the sentence: each part keeps its own state, and this
/// plain function decides what the user reads, so two parts changing close together
/// can never leave a sentence that no longer holds.
///
/// Order of precedence, highest first:
/// 1. a notice: the answer to what the user (or an engine command) just did, shown
///    until the next change of state;
/// 2. the phase: before a start, launching, failed, cancelled, stopped;
/// 3. while ready: the speech engine restarting (a crash, the vocabulary, the typing
///    plan) over the completion server restarting, over memory (the model unloaded,
///    being reloaded, a warning), over the ready line.
/// The ready line itself says which key dictates and adds, in this order, that the
/// words only reach the clipboard and that the vocabulary is left out of an edited
/// configuration.

#include <QString>
#include <optional>

struct StatusFacts {
    enum class Phase {
        Welcome,             // nothing started yet
        NeedsPermissions,    // a start waits for the microphone and typing grants
        PermissionsGranted,  // ... which have arrived
        Launching,
        Ready,
        Stopped,    // taken down (for quitting): what was shown stays
        Cancelled,  // the user cancelled a download
        Failed,
    };
    enum class Step { Preparing, Fetching, LoadingCleanup, LoadingSpeech };
    /// What registering the shortcut found when Tarnik started.
    enum class StartShortcut { Registered, Taken, Unconfirmed, NoGlobal };
    enum class SpeechRestart { None, Crashed, CrashedMidDictation, Vocabulary, Typing };
    enum class Memory { Normal, Warning, Unloaded, Reloading };
    /// How dictated words leave Tarnik.
    enum class Typing { Types, ClipboardOnly, Nowhere };

    Phase phase = Phase::Welcome;
    StartShortcut startShortcut = StartShortcut::Registered;
    Step step = Step::Preparing;
    QString fetchText;  // the download's own report while fetching
    QString modelLabel;  // the cleanup model's label ("Tiny")
    QString failure;     // the whole sentence of a failure
    SpeechRestart speechRestart = SpeechRestart::None;
    bool serverRestarting = false;
    Memory memory = Memory::Normal;
    QString shortcutName;   // "Control-Alt-X"
    QString toggleCommand;  // set where no program may register a shortcut
    QString desktopKeys;    // the desktop's own key for the toggle command, when known
    Typing typing = Typing::Types;
    QString leftOutConfig;  // the edited configuration that leaves the vocabulary out
    QString notice;

    friend bool operator==(const StatusFacts &, const StatusFacts &) = default;
};

struct StatusLine {
    /// The sentence, none where the phase keeps what was shown.
    std::optional<QString> text;
    bool busy = false;
    bool ready = false;
    bool failed = false;

    static StatusLine compute(const StatusFacts &facts);
    /// The ready line alone: "Ready · Control-Alt-X to dictate" and its additions.
    static QString readyLine(const StatusFacts &facts);
    /// This desktop registers no shortcut for programs; a key bound to `command` works.
    static QString noGlobalShortcutText(const QString &command);
};
