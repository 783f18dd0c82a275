#include "catalogue/tierchoice.h"

std::optional<QString> TierChoice::load(const QProcessEnvironment &environment, const QSettings &defaults)
{
    if (environment.contains(QStringLiteral("TARNIK_TIER"))) {
        const QString value = environment.value(QStringLiteral("TARNIK_TIER"));
        if (value.isEmpty() || value == QLatin1String("auto"))
            return std::nullopt;
        return value;
    }
    const QVariant stored = defaults.value(QStringLiteral("cleanupTier"));
    if (!stored.isValid() || stored.isNull())
        return std::nullopt;
    return stored.toString();
}
