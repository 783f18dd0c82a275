#include "updates/appcast.h"

#include "catalogue/errors.h"
#include "updates/versioncompare.h"

#include <QXmlStreamReader>

namespace {

const QString kSparkle = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");
const QString kNotAppcast = QStringLiteral("The update feed is not a valid appcast.");

struct RawItem {
    QString title;
    QString link;
    QString enclosureUrl;
    QString shortVersion;  // from the item, then the enclosure
    QString version;
    QString enclosureShortVersion;
    QString enclosureVersion;
    QString os;
    QString channel;
};

bool isSparkle(const QXmlStreamReader &xml, QLatin1String name)
{
    return xml.namespaceUri() == kSparkle && xml.name() == name;
}

bool isPlain(const QXmlStreamReader &xml, QLatin1String name)
{
    return xml.namespaceUri().isEmpty() && xml.name() == name;
}

RawItem readItem(QXmlStreamReader &xml)
{
    RawItem item;
    while (xml.readNextStartElement()) {
        if (isPlain(xml, QLatin1String("title"))) {
            item.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (isPlain(xml, QLatin1String("link"))) {
            item.link = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (isPlain(xml, QLatin1String("enclosure"))) {
            const QXmlStreamAttributes attributes = xml.attributes();
            item.enclosureUrl = attributes.value(QLatin1String("url")).toString().trimmed();
            item.enclosureShortVersion = attributes.value(kSparkle, QLatin1String("shortVersionString")).toString().trimmed();
            item.enclosureVersion = attributes.value(kSparkle, QLatin1String("version")).toString().trimmed();
            item.os = attributes.value(kSparkle, QLatin1String("os")).toString().trimmed();
            xml.skipCurrentElement();
        } else if (isSparkle(xml, QLatin1String("shortVersionString"))) {
            item.shortVersion = xml.readElementText().trimmed();
        } else if (isSparkle(xml, QLatin1String("version"))) {
            item.version = xml.readElementText().trimmed();
        } else if (isSparkle(xml, QLatin1String("channel"))) {
            item.channel = xml.readElementText().trimmed();
        } else {
            xml.skipCurrentElement();
        }
    }
    return item;
}

QUrl webAddress(const QString &text, const QUrl &feed)
{
    if (text.isEmpty())
        return {};
    QUrl url(text);
    if (url.isRelative() && feed.isValid())
        url = feed.resolved(url);
    return Appcast::isWebAddress(url) ? url : QUrl();
}

std::optional<AppcastItem> finish(const RawItem &raw, const QUrl &feed)
{
    // An enclosure for another platform (sparkle:os="macos", "windows") is not ours,
    // and items in a named channel (betas) are only for those who asked for them.
    if (!raw.os.isEmpty() && raw.os.compare(QLatin1String("linux"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (!raw.channel.isEmpty())
        return std::nullopt;

    const QString shortVersion = !raw.shortVersion.isEmpty() ? raw.shortVersion : raw.enclosureShortVersion;
    const QString version = !raw.version.isEmpty() ? raw.version : raw.enclosureVersion;
    const QString display = !shortVersion.isEmpty() ? shortVersion : version;
    if (display.isEmpty())
        return std::nullopt;

    AppcastItem item;
    item.title = raw.title;
    item.displayVersion = display;
    item.download = webAddress(raw.enclosureUrl, feed);
    if (item.download.isEmpty())
        item.download = webAddress(raw.link, feed);
    return item;
}

} // namespace

Appcast Appcast::parse(const QByteArray &bytes, const QUrl &feed)
{
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || !isPlain(xml, QLatin1String("rss")))
        throw ModelError(kNotAppcast);

    Appcast appcast;
    while (xml.readNextStartElement()) {
        if (!isPlain(xml, QLatin1String("channel"))) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (!isPlain(xml, QLatin1String("item"))) {
                xml.skipCurrentElement();
                continue;
            }
            const RawItem raw = readItem(xml);
            if (xml.hasError())
                break;
            if (auto item = finish(raw, feed))
                appcast.items.append(*item);
        }
    }
    // Reads to the end, so that anything broken after the items is noticed too.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    if (xml.hasError())
        throw ModelError(kNotAppcast);
    return appcast;
}

std::optional<AppcastItem> Appcast::newest() const
{
    std::optional<AppcastItem> best;
    for (const AppcastItem &item : items) {
        if (!best || VersionCompare::compare(item.displayVersion, best->displayVersion) > 0)
            best = item;
    }
    return best;
}

bool Appcast::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        && !url.host().isEmpty();
}
