#pragma once
/// The build's information keys, read from info.json in the resource directory:
/// the version, the optional release label and the optional update feed. A missing
/// or unreadable file reads as no keys at all. Qt Core only.

#include <QJsonObject>
#include <QString>
#include <optional>

struct BundleInfo {
    QJsonObject keys;

    /// Reads <resourceDirectory>/info.json.
    static BundleInfo load(const QString &resourceDirectory);

    /// "TarnikReleaseLabel" when it is a non-empty string, else
    /// "CFBundleShortVersionString" when it is a string (even an empty one), else "0".
    QString releaseLabel() const;
    /// "CFBundleShortVersionString" when it is a non-empty string.
    std::optional<QString> version() const;
    /// "SUFeedURL" when it is a non-empty string; a build without a feed writes it
    /// empty.
    std::optional<QString> feedUrl() const;
};
