#include "storefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

ModelSpec::Tier testTier()
{
    ModelSpec::Tier tier;
    tier.name = QStringLiteral("tiny");
    tier.label = QStringLiteral("Qwen2.5 0.5B");
    tier.cleanup.name = QStringLiteral("Qwen2.5 0.5B Instruct");
    tier.cleanup.url = QStringLiteral("https://example.invalid/models/qwen-tiny.gguf");
    tier.cleanup.sha256 = QString(64, QLatin1Char('a'));
    tier.cleanup.bytes = 10;
    tier.cleanup.prompt = QStringLiteral("prompts/tiny.json");
    return tier;
}

} // namespace

StoreFixture::StoreFixture()
{
    QDir(m_resources.path()).mkpath(QStringLiteral("prompts"));
    ModelSpec::Whisper whisper{QStringLiteral("base"), QStringLiteral("https://example.invalid/whisper.bin"),
                               QString(64, QLatin1Char('b')), 10};
    m_store = std::make_unique<ModelStore>(whisper, testTier(), m_support.path(), m_resources.path(),
                                           m_spawned.url());
    log = EngineLog::create(QDir(m_support.path()).filePath(QStringLiteral("engine.log")));
    // The store passes its own environment on to the server it starts.
    qputenv("LLAMA_DOUBLE_CONTROL", QFile::encodeName(m_spawned.controlPath()));
    qputenv("LLAMA_DOUBLE_LOG", QFile::encodeName(m_spawned.logPath()));
}

StoreFixture::~StoreFixture()
{
    trackSpawned();
    qunsetenv("LLAMA_DOUBLE_CONTROL");
    qunsetenv("LLAMA_DOUBLE_LOG");
}

QString StoreFixture::logText() const
{
    QFile file(log->path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString StoreFixture::modelPath() const
{
    // The last component of the tier's model address, in the support directory.
    return QDir(m_support.path()).filePath(QStringLiteral("qwen-tiny.gguf"));
}

void StoreFixture::writePidFile(const QByteArray &content) const
{
    QDir().mkpath(QFileInfo(m_store->pidFilePath()).path());
    QFile file(m_store->pidFilePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

void StoreFixture::writeKeyFile(const QByteArray &key) const
{
    QDir().mkpath(QFileInfo(m_store->keyFilePath()).path());
    QFile file(m_store->keyFilePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(key + '\n');
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

QStringList StoreFixture::earlierArguments(const QString &model) const
{
    return ServerDouble::arguments(model, port(), keyFilePath());
}

std::optional<QByteArray> StoreFixture::pidFileText() const
{
    QFile file(m_store->pidFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void StoreFixture::trackSpawned() const
{
    for (const QJsonObject &start : m_spawned.events(QStringLiteral("start")))
        ServerDouble::track(static_cast<pid_t>(start.value(QLatin1String("pid")).toInteger()));
}
