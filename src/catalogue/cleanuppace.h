#pragma once
/// How long each cleanup tier takes to tidy a dictation on this machine. On a CPU
/// generation is bound by memory bandwidth: every token reads all of the model's
/// weights, so tokens/s ≈ bandwidth × efficiency ÷ model bytes. A speed measured
/// on the served model replaces the estimate for that model and corrects it for
/// the others (same machine, same server, so the same effective bandwidth).
/// No I/O: every input is a value.

#include "catalogue/hardware.h"
#include "catalogue/modelspec.h"

#include <QString>
#include <QVariant>
#include <optional>

namespace CleanupPace {

/// The share of the probed bandwidth that llama-server turns into generation on a
/// CPU, fitted with bench/cleanup: the pinned server generated 28 to 32 tokens/s
/// from a 0.5 GB model and 17 to 19 from a 1.1 GB one on two cores whose probe
/// read 43 GB/s (0.37 and 0.46; see the README's figures).
inline constexpr double efficiency = 0.42;
/// Reading the prompt runs in batches and went this many times faster than
/// generating in the same runs (median; 1.7 to 3.0).
inline constexpr double promptPerGeneration = 2.3;
/// A dictation's words in the cleanup models' tokens (English).
inline constexpr double tokensPerWord = 1.4;
/// The template's text around the transcript that the server reads anew for each
/// request; its system part stays cached.
inline constexpr int promptOverheadTokens = 16;
/// The dictation length the budget is stated for.
inline constexpr int budgetWords = 40;
/// How long a 40-word dictation may take to clean, unless the setting
/// "cleanupBudgetSeconds" says otherwise.
inline constexpr double defaultBudgetSeconds = 3.0;

/// The estimate from the bandwidth alone.
CleanupSpeed estimate(double bandwidth, qint64 modelBytes);

/// The speed of a tier's model: measured when it is the measured model, scaled
/// from the measurement by model size for another, else estimated from the
/// bandwidth; none when neither is known.
std::optional<CleanupSpeed> tierSpeed(const ModelSpec::Tier &tier, const Hardware &hardware);

/// Seconds to clean a dictation of this many words, answered at the same length.
double waitSeconds(const CleanupSpeed &speed, int words);

/// The expected wait of a tier for a 40-word dictation, or none when unknown.
std::optional<double> tierWait(const ModelSpec::Tier &tier, const Hardware &hardware);

/// A wait for people: "about 0.8 s", "about 2 s", "about 15 s".
QString waitText(double seconds);

/// The budget from the setting's text: a positive number of seconds, else the default.
double budgetFromSetting(const QVariant &value);

} // namespace CleanupPace
