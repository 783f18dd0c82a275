#include "updates/bundleinfo.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

BundleInfo BundleInfo::load(const QString &resourceDirectory)
{
    QFile file(QDir(resourceDirectory).filePath(QStringLiteral("info.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return {document.object()};
}

QString BundleInfo::releaseLabel() const
{
    const QJsonValue label = keys.value(QLatin1String("TarnikReleaseLabel"));
    if (label.isString() && !label.toString().isEmpty())
        return label.toString();
    const QJsonValue version = keys.value(QLatin1String("CFBundleShortVersionString"));
    if (version.isString())
        return version.toString();
    return QStringLiteral("0");
}

std::optional<QString> BundleInfo::version() const
{
    const QJsonValue version = keys.value(QLatin1String("CFBundleShortVersionString"));
    if (version.isString() && !version.toString().trimmed().isEmpty())
        return version.toString().trimmed();
    return std::nullopt;
}

std::optional<QString> BundleInfo::feedUrl() const
{
    const QJsonValue feed = keys.value(QLatin1String("SUFeedURL"));
    if (feed.isString() && !feed.toString().trimmed().isEmpty())
        return feed.toString();
    return std::nullopt;
}
