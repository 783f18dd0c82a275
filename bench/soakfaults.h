#pragma once
// The faults the soak injects between dictations, and the test desktop's
// microphone, which one of them takes away and puts back.

#include <QString>

enum class Fault {
    KillSpeechIdle,
    KillSpeechRecording,
    KillSpeechTranscribing,
    KillServerIdle,
    KillServerAnswering,
    CancelEscape,
    CancelCommand,
    MemoryPressure,
    MicrophoneRemoved,
    SlowAnswer,
    MenuDictation,
    ClearRecent,
    ShortcutChanged,
};

QString faultName(Fault fault);

namespace SoakMicrophone {
/// Unloads the test desktop's virtual microphone (TARNIK_TEST_PULSE_SOURCE).
bool remove();
/// Loads it again as scripts/lib/desktop-session makes it.
bool restore();
} // namespace SoakMicrophone
