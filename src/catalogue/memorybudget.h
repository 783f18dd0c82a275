#pragma once
/// Decides which cleanup tier this machine serves and whether its model may load
/// now, and writes the hardware report. No I/O: every input is a value.

#include "catalogue/cleanuppace.h"
#include "catalogue/hardware.h"
#include "catalogue/modelspec.h"

#include <QString>
#include <optional>

/// The tier whose cleanup model is served, and whether the user chose it.
struct Selection {
    ModelSpec::Tier serving;
    bool chosen = false;
    bool operator==(const Selection &) const = default;
};

/// GiB amounts: "%.0f GB" when whole, "%.1f GB" otherwise.
QString memoryText(double gib);
/// File and disk sizes in decimal units: "%.1f GB" above 999999999 bytes, else "%.0f MB".
QString gigabytes(qint64 bytes);
/// The file name a cleanup model is stored under: the URL's last path component, or
/// "cleanup.gguf" when the text is not a URL.
QString cleanupFileName(const QString &url);

/// The selection for a tier choice, or none when the machine is below every tier.
/// The automatic tier is the largest that fits the memory and answers a 40-word
/// dictation within the budget (seconds); a tier the user chose is served when
/// its memory floor is met, however slow.
std::optional<Selection> currentSelection(const ModelSpec &spec, const Hardware &hardware,
                                          const std::optional<QString> &choice,
                                          double budgetSeconds = CleanupPace::defaultBudgetSeconds);

namespace MemoryBudget {
/// The largest tier whose start the memory reaches.
std::optional<ModelSpec::Tier> tier(const ModelSpec &spec, double physicalGiB);
/// None when the tier's model may run on this memory, else the sentence why not.
std::optional<QString> unavailable(const ModelSpec::Tier &tier, double physicalGiB);
/// The automatic tier: of the tiers the memory reaches, the largest whose expected
/// wait for a 40-word dictation is within the budget, or whose wait is unknown;
/// the smallest the memory reaches when all are too slow.
std::optional<ModelSpec::Tier> automaticTier(const ModelSpec &spec, const Hardware &hardware, double budgetSeconds);
/// None when the tier answers a 40-word dictation within the budget (or its speed
/// is unknown), else the sentence that says how long it would take.
std::optional<QString> tooSlow(const ModelSpec::Tier &tier, const Hardware &hardware, double budgetSeconds);
/// None when the served model may load with this much available memory, else why not.
std::optional<QString> refusal(const ModelSpec &spec, const Hardware &hardware,
                               const std::optional<QString> &preferred,
                               std::optional<quint64> available,
                               double budgetSeconds = CleanupPace::defaultBudgetSeconds);
/// The multi-line hardware report, lines joined by "\n", no final newline.
QString report(const ModelSpec &spec, const Hardware &hardware,
               const std::optional<QString> &preferred, std::optional<quint64> available,
               double budgetSeconds = CleanupPace::defaultBudgetSeconds);
} // namespace MemoryBudget
