#pragma once
/// How fast this machine reads memory, which bounds how fast a language model
/// generates on the CPU: every generated token reads all of the model's weights.
/// One bounded measurement: every core streams through a buffer larger than the
/// processor's caches for about 50 ms; the fastest pass counts.

#include <optional>

namespace BandwidthProbe {
/// Bytes per second read by all cores together, or none when no buffer could be
/// had. Takes well under 100 ms on an ordinary desktop.
std::optional<double> measure();
}
