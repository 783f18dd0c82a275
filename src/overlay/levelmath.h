#pragma once
/// The level meter's arithmetic: the loudness of one buffer of samples as a level
/// between 0 and 1 (linear in decibels from -50 dBFS to -10 dBFS), and the smoothing
/// that lets the bars rise at once and fall back gradually. No audio I/O.

#include <QtGlobal>

namespace LevelMath {

/// Root mean square of `frames` samples of channel 0, taken from interleaved samples
/// with `channels` values per frame. 0 for an empty buffer.
float rms(const float *samples, qsizetype frames, int channels);
/// The same for signed 16-bit samples, scaled to full scale 1.
float rms(const qint16 *samples, qsizetype frames, int channels);

/// -50 dBFS and below give 0, -10 dBFS and above 1; silence counts as -140 dBFS.
float level(float rms);

/// The next smoothed value: a louder level is taken at once, a quieter one moves a
/// quarter of the way from the previous smoothed value.
float smooth(float smoothed, float level);

} // namespace LevelMath
