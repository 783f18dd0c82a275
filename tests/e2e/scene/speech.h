#pragma once
/// Speech into the test's virtual microphone: espeak-ng writes a sentence to a WAV
/// file, paplay plays it into the sink named by TARNIK_TEST_PULSE_SINK on the audio
/// server named by PULSE_SERVER, and the microphone (that sink's monitor) hears it.

#include <QString>
#include <memory>

class QProcess;

namespace Speech {

/// Why speech cannot be played here (a variable or program missing); empty when it can.
QString unavailableReason();
/// Writes `text` spoken to `wavPath`; false with the reason in error.
bool synthesize(const QString &text, const QString &wavPath, QString *error);
/// Starts playing `wavPath` into the test sink; null with the reason in error. The
/// caller waits for the process (bounded) while its event loop runs.
std::unique_ptr<QProcess> play(const QString &wavPath, QString *error);

} // namespace Speech
