#pragma once
/// A Sparkle RSS appcast: the releases an update feed lists, read from the feed's
/// bytes, and the newest of them. Qt Core only; fetching the feed is the update
/// controller's job.

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

struct AppcastItem {
    QString title;
    /// The version people see (sparkle:shortVersionString, else sparkle:version).
    QString displayVersion;
    /// The address the Download button opens: the enclosure, else the item's link;
    /// empty unless it is an http or https address.
    QUrl download;
};

struct Appcast {
    QList<AppcastItem> items;

    /// Reads an appcast. Items without any version, and items meant for another
    /// operating system or for a channel other than the default one, are left out.
    /// Relative addresses are taken relative to feed. Throws ModelError with a
    /// sentence when the bytes are not an RSS appcast.
    static Appcast parse(const QByteArray &xml, const QUrl &feed = {});

    /// The item with the newest version, or none when there are no items. Among
    /// equal versions the first listed wins.
    std::optional<AppcastItem> newest() const;

    /// Whether an address may be handed to the browser: http or https with a host.
    static bool isWebAddress(const QUrl &url);
};
