// The served model's measured speed, kept in a small private file beside the
// model's stamp, so that the next start chooses its tier with it.

#include "store/modelstore.h"

#include "catalogue/memorybudget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>

namespace {

constexpr QLatin1String speedSuffix(".speed");

struct KeptSpeed {
    CleanupSpeed speed;
    bool gpu = false;
};

std::optional<KeptSpeed> readSpeed(const QString &path, const QString &sha256)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject kept = QJsonDocument::fromJson(file.read(4096)).object();
    const double generation = kept.value(QLatin1String("generation")).toDouble(0);
    const double prompt = kept.value(QLatin1String("prompt")).toDouble(0);
    if (kept.value(QLatin1String("sha256")).toString() != sha256 || !std::isfinite(generation) || generation <= 0
        || !std::isfinite(prompt) || prompt <= 0)
        return std::nullopt;
    return KeptSpeed{{generation, prompt}, kept.value(QLatin1String("gpu")).toBool(false)};
}

} // namespace

QString ModelStore::cleanupSpeedPath() const
{
    return cleanupPath() + speedSuffix;
}

bool ModelStore::offloadedToGpu(const QString &serverLog)
{
    static const QRegularExpression offloaded(QStringLiteral("offloaded (\\d+)/\\d+ layers to GPU"));
    QRegularExpressionMatchIterator matches = offloaded.globalMatch(serverLog);
    while (matches.hasNext()) {
        if (matches.next().captured(1).toInt() > 0)
            return true;
    }
    return false;
}

void ModelStore::keepSpeed(const CleanupSpeed &speed, bool gpu) const
{
    QSaveFile file(cleanupSpeedPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("sha256"), tier.cleanup.sha256},
                                         {QStringLiteral("generation"), speed.generation},
                                         {QStringLiteral("prompt"), speed.prompt},
                                         {QStringLiteral("gpu"), gpu}})
                   .toJson(QJsonDocument::Compact));
    file.commit();
}

std::optional<MeasuredSpeed> ModelStore::keptSpeed(const ModelSpec &spec, const QString &support)
{
    std::optional<MeasuredSpeed> newest;
    QDateTime newestTime;
    for (const ModelSpec::Tier &t : spec.tiers) {
        const QString path = QDir(support).filePath(cleanupFileName(t.cleanup.url)) + speedSuffix;
        const std::optional<KeptSpeed> kept = readSpeed(path, t.cleanup.sha256);
        if (!kept)
            continue;
        const QDateTime written = QFileInfo(path).lastModified();
        if (!newest || written > newestTime) {
            newest = MeasuredSpeed{t.cleanup.bytes, kept->speed, kept->gpu};
            newestTime = written;
        }
    }
    return newest;
}
