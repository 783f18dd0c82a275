#include "catalogue/modelspec.h"

#include "catalogue/errors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QVariant>
#include <cmath>

namespace {

const QString kValidation = QStringLiteral(
    "models.json must list tiers largest first, each with a model whose floor is within its tier.");

// Reads members strictly: every listed member is required, not null and of its JSON type.
class Reader {
public:
    Reader(const QJsonObject &object, QString path) : m_object(object), m_path(std::move(path)) {}

    QString string(const QString &key) const
    {
        const QJsonValue v = member(key);
        if (!v.isString())
            fail(key, QStringLiteral("a string"));
        return v.toString();
    }

    double number(const QString &key) const
    {
        const QJsonValue v = member(key);
        if (!v.isDouble())
            fail(key, QStringLiteral("a number"));
        return v.toDouble();
    }

    qint64 integer(const QString &key) const
    {
        const QJsonValue v = member(key);
        if (!v.isDouble())
            fail(key, QStringLiteral("an integer"));
        const QVariant variant = v.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            return variant.toLongLong();
        const double d = v.toDouble();
        // An integral value written with a fraction or exponent (1e3) still counts.
        if (std::isfinite(d) && std::floor(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<qint64>(d);
        fail(key, QStringLiteral("an integer that fits in 64 bits"));
    }

    QJsonObject object(const QString &key) const
    {
        const QJsonValue v = member(key);
        if (!v.isObject())
            fail(key, QStringLiteral("an object"));
        return v.toObject();
    }

    QJsonArray array(const QString &key) const
    {
        const QJsonValue v = member(key);
        if (!v.isArray())
            fail(key, QStringLiteral("an array"));
        return v.toArray();
    }

    QString path(const QString &key) const { return m_path + QLatin1Char('"') + key + QLatin1Char('"'); }

private:
    QJsonValue member(const QString &key) const
    {
        if (!m_object.contains(key) || m_object.value(key).isNull())
            throw SystemError(QStringLiteral("models.json could not be read: %1 is missing.").arg(path(key)));
        return m_object.value(key);
    }

    [[noreturn]] void fail(const QString &key, const QString &kind) const
    {
        throw SystemError(QStringLiteral("models.json could not be read: %1 must be %2.").arg(path(key), kind));
    }

    QJsonObject m_object;
    QString m_path;
};

ModelSpec::Cleanup decodeCleanup(const Reader &r)
{
    ModelSpec::Cleanup c;
    c.name = r.string(QStringLiteral("name"));
    c.url = r.string(QStringLiteral("url"));
    c.sha256 = r.string(QStringLiteral("sha256"));
    c.bytes = r.integer(QStringLiteral("bytes"));
    c.prompt = r.string(QStringLiteral("prompt"));
    c.needsGiB = r.number(QStringLiteral("needsGiB"));
    c.workingSetGiB = r.number(QStringLiteral("workingSetGiB"));
    c.reserveGiB = r.number(QStringLiteral("reserveGiB"));
    return c;
}

// Models are fetched only over HTTPS: an address of any other kind (a local file,
// plain HTTP, or text that a downloader could read as one of its options) is a
// catalogue error, named for the model it belongs to.
void requireHttps(const QString &url, const QString &model)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) && parsed.isValid()
        && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty())
        return;
    throw SystemError(QStringLiteral("models.json could not be read: %1 must be downloaded from an https:// "
                                     "address, not \"%2\". Reinstall Tarnik to restore its catalogue.")
                          .arg(model, url));
}

void validate(const ModelSpec &spec)
{
    if (spec.tiers.isEmpty())
        throw ModelError(kValidation);
    for (qsizetype i = 1; i < spec.tiers.size(); ++i) {
        if (!(spec.tiers[i].startsAtGiB < spec.tiers[i - 1].startsAtGiB))
            throw ModelError(kValidation);
    }
    for (const auto &tier : spec.tiers) {
        if (!(tier.cleanup.needsGiB <= tier.startsAtGiB))
            throw ModelError(kValidation);
    }
}

} // namespace

ModelSpec ModelSpec::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(QStringLiteral("The model catalogue %1 could not be read: %2.").arg(path, file.errorString()));
    return decode(file.readAll());
}

ModelSpec ModelSpec::decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw SystemError(QStringLiteral("models.json could not be read: %1 at offset %2.")
                              .arg(error.errorString())
                              .arg(error.offset));
    if (!document.isObject())
        throw SystemError(QStringLiteral("models.json could not be read: the top level must be an object."));

    const Reader top(document.object(), QString());
    ModelSpec spec;
    const Reader whisper(top.object(QStringLiteral("whisper")), top.path(QStringLiteral("whisper")) + QLatin1Char('.'));
    spec.whisper.name = whisper.string(QStringLiteral("name"));
    spec.whisper.url = whisper.string(QStringLiteral("url"));
    spec.whisper.sha256 = whisper.string(QStringLiteral("sha256"));
    spec.whisper.bytes = whisper.integer(QStringLiteral("bytes"));

    const QJsonArray tiers = top.array(QStringLiteral("tiers"));
    for (qsizetype i = 0; i < tiers.size(); ++i) {
        const QString at = QStringLiteral("\"tiers\"[%1]").arg(i);
        if (!tiers[i].isObject())
            throw SystemError(QStringLiteral("models.json could not be read: %1 must be an object.").arg(at));
        const Reader r(tiers[i].toObject(), at + QLatin1Char('.'));
        Tier tier;
        tier.name = r.string(QStringLiteral("name"));
        tier.label = r.string(QStringLiteral("label"));
        tier.summary = r.string(QStringLiteral("summary"));
        tier.startsAtGiB = r.number(QStringLiteral("startsAtGiB"));
        tier.cleanup = decodeCleanup(Reader(r.object(QStringLiteral("cleanup")), r.path(QStringLiteral("cleanup")) + QLatin1Char('.')));
        spec.tiers.append(tier);
    }

    requireHttps(spec.whisper.url, QStringLiteral("the speech model"));
    for (const Tier &tier : std::as_const(spec.tiers))
        requireHttps(tier.cleanup.url, QStringLiteral("the cleanup model of the %1 tier (%2)").arg(tier.label, tier.name));
    validate(spec);
    return spec;
}

std::optional<ModelSpec::Tier> ModelSpec::tier(const std::optional<QString> &named) const
{
    if (!named)
        return std::nullopt;
    for (const auto &t : tiers) {
        if (t.name == *named)
            return t;
    }
    return std::nullopt;
}
