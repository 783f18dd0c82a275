#include "overlay/levelmath.h"

#include <algorithm>
#include <cmath>

namespace LevelMath {

namespace {

template <typename Sample>
float rmsOf(const Sample *samples, qsizetype frames, int channels, double scale)
{
    if (!samples || frames <= 0 || channels <= 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < frames; ++i) {
        const double value = double(samples[i * channels]) * scale;
        sum += value * value;
    }
    return float(std::sqrt(sum / double(frames)));
}

} // namespace

float rms(const float *samples, qsizetype frames, int channels)
{
    return rmsOf(samples, frames, channels, 1.0);
}

float rms(const qint16 *samples, qsizetype frames, int channels)
{
    return rmsOf(samples, frames, channels, 1.0 / 32768.0);
}

float level(float rms)
{
    // NaN from a broken buffer counts as silence rather than poisoning the smoothing.
    const float floored = std::isnan(rms) ? 1e-7f : std::max(rms, 1e-7f);
    const float decibels = 20.0f * std::log10(floored);
    return std::clamp((decibels + 50.0f) / 40.0f, 0.0f, 1.0f);
}

float smooth(float smoothed, float level)
{
    if (smoothed < level)
        return level;
    return 0.25f * level + 0.75f * smoothed;
}

} // namespace LevelMath
