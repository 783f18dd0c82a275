#include "catalogue/cleanuppace.h"

#include <QVariant>
#include <algorithm>
#include <cmath>

namespace CleanupPace {

CleanupSpeed estimate(double bandwidth, qint64 modelBytes)
{
    if (!(bandwidth > 0) || modelBytes <= 0)
        return {};
    const double bytes = double(modelBytes);
    return {1.0 / (bytes / (bandwidth * efficiency) + tokenCostSeconds), bandwidth * promptEfficiency / bytes};
}

namespace {

// A measured speed carried over to a model of another size: the weights' share of
// each token's time grows with the size, the cost per token does not. A fast
// (GPU-served) measurement may be quicker than the CPU's cost per token, so that
// cost is taken as at most half of the measured time.
CleanupSpeed scaled(const MeasuredSpeed &measured, qint64 modelBytes)
{
    const double ratio = double(modelBytes) / double(measured.modelBytes);
    const double perToken = 1.0 / measured.speed.generation;
    const double cost = std::min(tokenCostSeconds, perToken / 2);
    return {1.0 / ((perToken - cost) * ratio + cost), measured.speed.prompt / ratio};
}

} // namespace

std::optional<CleanupSpeed> tierSpeed(const ModelSpec::Tier &tier, const Hardware &hardware)
{
    const qint64 bytes = tier.cleanup.bytes;
    if (bytes <= 0)
        return std::nullopt;
    if (const auto &measured = hardware.measured;
        measured && measured->modelBytes > 0 && measured->speed.generation > 0 && measured->speed.prompt > 0) {
        return scaled(*measured, bytes);
    }
    if (hardware.bandwidth && *hardware.bandwidth > 0)
        return estimate(*hardware.bandwidth, bytes);
    return std::nullopt;
}

double waitSeconds(const CleanupSpeed &speed, int words)
{
    const double tokens = words * tokensPerWord;
    return (tokens + promptOverheadTokens) / speed.prompt + tokens / speed.generation;
}

std::optional<double> tierWait(const ModelSpec::Tier &tier, const Hardware &hardware)
{
    const std::optional<CleanupSpeed> speed = tierSpeed(tier, hardware);
    if (!speed)
        return std::nullopt;
    return waitSeconds(*speed, budgetWords);
}

QString waitText(double seconds)
{
    if (seconds < 0.95)
        return QStringLiteral("about ") + QString::number(seconds, 'f', 1) + QStringLiteral(" s");
    return QStringLiteral("about ") + QString::number(std::round(seconds), 'f', 0) + QStringLiteral(" s");
}

double budgetFromSetting(const QVariant &value)
{
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    return ok && std::isfinite(seconds) && seconds > 0 ? seconds : defaultBudgetSeconds;
}

} // namespace CleanupPace
