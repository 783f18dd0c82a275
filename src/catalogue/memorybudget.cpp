#include "catalogue/memorybudget.h"

#include <QStringList>
#include <QUrl>
#include <cmath>

namespace {

const double kGiB = std::ldexp(1.0, 30);

QString format(const char *pattern, double value)
{
    return QString::asprintf(pattern, value);
}

} // namespace

QString memoryText(double gib)
{
    // std::round rounds halves away from zero.
    return format(std::round(gib) == gib ? "%.0f GB" : "%.1f GB", gib);
}

QString gigabytes(qint64 bytes)
{
    if (bytes > 999999999)
        return format("%.1f GB", static_cast<double>(bytes) / 1e9);
    return format("%.0f MB", static_cast<double>(bytes) / 1e6);
}

QString cleanupFileName(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isEmpty())
        return QStringLiteral("cleanup.gguf");
    const QString name = parsed.fileName();
    return name.isEmpty() ? QStringLiteral("cleanup.gguf") : name;
}

std::optional<ModelSpec::Tier> MemoryBudget::tier(const ModelSpec &spec, double physicalGiB)
{
    for (const auto &t : spec.tiers) {
        if (t.startsAtGiB <= physicalGiB)
            return t;
    }
    return std::nullopt;
}

std::optional<QString> MemoryBudget::unavailable(const ModelSpec::Tier &tier, double physicalGiB)
{
    if (tier.cleanup.needsGiB <= physicalGiB)
        return std::nullopt;
    return QStringLiteral("Needs ") + memoryText(tier.cleanup.needsGiB) + QStringLiteral(" of memory; this computer has ")
        + memoryText(physicalGiB) + QStringLiteral(".");
}

std::optional<ModelSpec::Tier> MemoryBudget::automaticTier(const ModelSpec &spec, const Hardware &hardware,
                                                           double budgetSeconds)
{
    const double physicalGiB = hardware.physicalGiB();
    std::optional<ModelSpec::Tier> smallest;
    for (const auto &t : spec.tiers) {
        if (t.startsAtGiB > physicalGiB)
            continue;
        if (!tooSlow(t, hardware, budgetSeconds))
            return t;
        smallest = t;
    }
    return smallest;
}

std::optional<QString> MemoryBudget::tooSlow(const ModelSpec::Tier &tier, const Hardware &hardware,
                                             double budgetSeconds)
{
    const std::optional<double> wait = CleanupPace::tierWait(tier, hardware);
    if (!wait || *wait <= budgetSeconds)
        return std::nullopt;
    return QStringLiteral("Takes ") + CleanupPace::waitText(*wait) + QStringLiteral(" to tidy ")
        + QString::number(CleanupPace::budgetWords) + QStringLiteral(" words on this computer; the budget is ")
        + QString::number(budgetSeconds, 'g', 3) + QStringLiteral(" s.");
}

std::optional<Selection> currentSelection(const ModelSpec &spec, const Hardware &hardware,
                                          const std::optional<QString> &choice, double budgetSeconds)
{
    const double physicalGiB = hardware.physicalGiB();
    const auto automatic = MemoryBudget::automaticTier(spec, hardware, budgetSeconds);
    if (!automatic)
        return std::nullopt;
    const auto chosen = spec.tier(choice);
    if (chosen && !MemoryBudget::unavailable(*chosen, physicalGiB))
        return Selection{*chosen, true};
    return Selection{*automatic, false};
}

std::optional<QString> MemoryBudget::refusal(const ModelSpec &spec, const Hardware &hardware,
                                             const std::optional<QString> &preferred,
                                             std::optional<quint64> available, double budgetSeconds)
{
    const double physicalGiB = hardware.physicalGiB();
    const auto selection = currentSelection(spec, hardware, preferred, budgetSeconds);
    if (!selection)
        return QStringLiteral("Tarnik needs at least ") + memoryText(spec.tiers.last().startsAtGiB)
            + QStringLiteral(" of memory; this computer has ") + memoryText(physicalGiB)
            + QStringLiteral(". Models have not been loaded.");
    if (!available)
        return QStringLiteral("Could not check available memory. Restart the app before loading models.");

    const auto &cleanup = selection->serving.cleanup;
    const double need = cleanup.workingSetGiB + cleanup.reserveGiB;
    const double scaled = std::trunc(need * kGiB);
    // A need beyond the byte range is never admitted; one at or below zero always is.
    const bool representable = std::isfinite(scaled) && scaled < std::ldexp(1.0, 64);
    if (representable && (scaled <= 0.0 || *available >= static_cast<quint64>(scaled)))
        return std::nullopt;
    return QString::asprintf("About %.1f GB of memory is free. ", static_cast<double>(*available) / kGiB)
        + QStringLiteral("The %1 model needs %2 free to load (%3 for the models plus %4 in reserve). Close some apps and retry.")
              .arg(selection->serving.label, memoryText(need), memoryText(cleanup.workingSetGiB),
                   memoryText(cleanup.reserveGiB));
}

QString MemoryBudget::report(const ModelSpec &spec, const Hardware &hardware,
                             const std::optional<QString> &preferred, std::optional<quint64> available,
                             double budgetSeconds)
{
    const double physicalGiB = hardware.physicalGiB();
    QStringList lines;
    lines << QStringLiteral("Chip: ") + hardware.chip;
    lines << QStringLiteral("Memory: ") + memoryText(physicalGiB) + QStringLiteral(" physical");
    if (available)
        lines << QString::asprintf("Reclaimable now: %.1f GB", static_cast<double>(*available) / kGiB);
    lines << QStringLiteral("Memory bandwidth: ")
            + (hardware.bandwidth ? QString::asprintf("%.0f GB/s", *hardware.bandwidth / 1e9)
                                  : QStringLiteral("not measured"));
    if (const auto &measured = hardware.measured)
        lines << QString::asprintf("Measured on the served model%s: %.1f tokens/s generating, %.0f tokens/s reading, ",
                                   measured->gpu ? " (on the GPU)" : "", measured->speed.generation,
                                   measured->speed.prompt)
                + CleanupPace::waitText(CleanupPace::waitSeconds(measured->speed, CleanupPace::budgetWords))
                + QStringLiteral(" for a ") + QString::number(CleanupPace::budgetWords)
                + QStringLiteral("-word dictation");

    QStringList entries;
    for (const auto &t : spec.tiers)
        entries << t.name + QStringLiteral(" (") + t.label + QStringLiteral(") from ") + memoryText(t.startsAtGiB)
                + QStringLiteral(": ") + t.cleanup.name;
    lines << QStringLiteral("Tiers: ") + entries.join(QStringLiteral("; "));
    QStringList waits;
    for (const auto &t : spec.tiers) {
        if (const std::optional<double> wait = CleanupPace::tierWait(t, hardware))
            waits << t.name + QLatin1Char(' ') + CleanupPace::waitText(*wait);
    }
    if (!waits.isEmpty())
        lines << QStringLiteral("Expected wait for ") + QString::number(CleanupPace::budgetWords)
                + QStringLiteral(" words: ") + waits.join(QStringLiteral("; ")) + QStringLiteral(" (budget ")
                + QString::number(budgetSeconds, 'g', 3) + QStringLiteral(" s)");
    lines << QStringLiteral("Choice: ") + preferred.value_or(QStringLiteral("automatic"));

    if (const auto selection = currentSelection(spec, hardware, preferred, budgetSeconds)) {
        const auto &serving = selection->serving;
        lines << QStringLiteral("Tier: ") + serving.name + (selection->chosen ? QStringLiteral(" (chosen)") : QString());
        lines << QStringLiteral("Cleanup model: ") + serving.cleanup.name + QStringLiteral(" (")
                + cleanupFileName(serving.cleanup.url) + QStringLiteral("), needs ") + memoryText(serving.cleanup.needsGiB)
                + QStringLiteral(", reserves ") + memoryText(serving.cleanup.workingSetGiB + serving.cleanup.reserveGiB);
    } else {
        lines << QStringLiteral("Tier: below the smallest tier");
    }
    lines << QStringLiteral("Speech model: ") + spec.whisper.name;
    lines << QStringLiteral("Admission: ")
            + refusal(spec, hardware, preferred, available, budgetSeconds).value_or(QStringLiteral("ok"));
    return lines.join(QLatin1Char('\n'));
}
