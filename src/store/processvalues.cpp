#include "store/processvalues.h"

#include "catalogue/cleanuppace.h"
#include "catalogue/errors.h"
#include "catalogue/memorybudget.h"
#include "catalogue/tierchoice.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

ProcessValues ProcessValues::establish(const QProcessEnvironment &environment, const QString &executableDirectory,
                                       const QSettings &defaults, Probe probe)
{
    ProcessValues values;
    if (environment.contains(QStringLiteral("TARNIK_SUPPORT"))) {
        // Used as given; a relative path is relative to the working directory.
        values.support = QDir::current().absoluteFilePath(environment.value(QStringLiteral("TARNIK_SUPPORT")));
    } else {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty())
            throw SystemError(QStringLiteral("No per-user data directory is known; set XDG_DATA_HOME or HOME."));
        values.support = data + QStringLiteral("/Tarnik");
    }
    values.runtime = values.support + QStringLiteral("/run");
    if (executableDirectory.isEmpty())
        throw SystemError(QStringLiteral("Tarnik could not find its own location, so it cannot find its resources."));
    values.resources = QDir::cleanPath(executableDirectory + QStringLiteral("/../share/tarnik"));
    values.endpoint = QString::fromLatin1(kEndpoint);
    values.engines = Engines::find(environment, values.resources);
    values.spec = ModelSpec::load(values.resources + QStringLiteral("/models.json"));
    values.hardware = Hardware::current(environment);
    if (probe == Probe::Bandwidth)
        values.hardware.bandwidth = Hardware::memoryBandwidth(environment);
    values.hardware.measured = ModelStore::keptSpeed(values.spec, values.support);
    values.budgetSeconds = CleanupPace::budgetFromSetting(defaults.value(QStringLiteral("cleanupBudgetSeconds")));

    const auto choice = TierChoice::load(environment, defaults);
    const auto selection = currentSelection(values.spec, values.hardware, choice, values.budgetSeconds);
    const ModelSpec::Tier tier = selection ? selection->serving : values.spec.tiers.first();
    values.models = std::make_unique<ModelStore>(values.spec.whisper, tier, values.support, values.resources,
                                                 values.endpoint);
    return values;
}

QString ProcessValues::executableDirectory()
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString target = self.symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).absolutePath();
}
