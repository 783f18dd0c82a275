#pragma once
/// How long each cleanup tier takes to tidy a dictation on this machine. On a CPU
/// generation is bound by memory bandwidth: every token reads all of the model's
/// weights, plus a cost per token that does not grow with the model (the step's
/// bookkeeping and the sampling), so seconds per token ≈ model bytes ÷ (bandwidth ×
/// efficiency) + that cost. Reading the prompt runs in batches and is bound by the
/// arithmetic, which also grows with the model's size. A speed measured on the
/// served model replaces the estimate for that model and corrects it for the others
/// (same machine, same server). No I/O: every input is a value.

#include "catalogue/hardware.h"
#include "catalogue/modelspec.h"

#include <QString>
#include <QVariant>
#include <optional>

namespace CleanupPace {

/// The share of the probed bandwidth that llama-server turns into reading the
/// weights while generating on a CPU, and the cost per generated token besides.
/// Fitted with bench/cleanup on two cores whose probe read 53 GB/s, where the pinned
/// server generated 36, 25.5, 11 and 7.1 tokens/s from models of 0.50, 1.11, 2.48
/// and 4.72 GB: the fit is within 10 % of each (see the README's figures).
inline constexpr double efficiency = 0.65;
inline constexpr double tokenCostSeconds = 0.011;
/// Prompt tokens/s ≈ bandwidth × this ÷ model bytes: the same runs read the prompt
/// at 90, 49, 18.5 and 11.2 tokens/s (within 12 % of it).
inline constexpr double promptEfficiency = 0.93;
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
