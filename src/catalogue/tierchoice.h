#pragma once
/// The user's cleanup tier choice: "TARNIK_TIER" when set (empty or "auto" means
/// automatic), otherwise the "cleanupTier" setting. None means automatic.

#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <optional>

namespace TierChoice {
std::optional<QString> load(const QProcessEnvironment &environment, const QSettings &defaults);
}
