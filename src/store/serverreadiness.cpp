// The HTTP side of the completion server: a quick status probe, waiting for the
// model to load, asking which model is served, the warm-up completion and the
// timed completion after it.

#include "store/modelstore.h"

#include "catalogue/errors.h"
#include "shared/serverkeyreader.h"
#include "store/serverkeyfile.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <cmath>

using namespace std::chrono_literals;

namespace {

struct LaterDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};
using Reply = std::unique_ptr<QNetworkReply, LaterDeleter>;

// Waits for the reply at most `limit`; one that is not finished by then is aborted.
// True when it finished in time (with or without an error).
QCoro::Task<bool> finished(QNetworkReply *reply, std::chrono::milliseconds limit)
{
    if (reply->isFinished())
        co_return true;
    auto timedOut = std::make_shared<bool>(false);
    QTimer::singleShot(limit, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    co_await reply;
    co_return !*timedOut;
}

// A dictation of 40 words as speech engines write them, for the timed completion.
const QString sampleDictation = QStringLiteral(
    "so I talked to the team this morning and we agreed that the new release should go out "
    "next week as long as the tests pass and the notes are updated before Friday so let me know "
    "if that works for you");
// Enough generated tokens to time, few enough to keep a slow start short.
constexpr int sampleTokens = 32;
// Fewer tokens than this in either phase say nothing about the speed.
constexpr int fewestTimedTokens = 4;

std::optional<int> statusOf(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

} // namespace

QNetworkAccessManager *ModelStore::network()
{
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // The server is on the loopback address: never route it through a proxy.
        m_network->setProxy(QNetworkProxy::NoProxy);
    }
    return m_network;
}

QNetworkRequest ModelStore::serverRequest(const QString &base, const QString &path, bool withKey) const
{
    QNetworkRequest request(QUrl(base + path));
    if (withKey && !m_key.isEmpty())
        request.setRawHeader("Authorization", ServerKeyReader::bearer(m_key));
    return request;
}

QCoro::Task<std::optional<int>> ModelStore::httpStatus(QString base, QString path)
{
    Reply reply(network()->get(serverRequest(base, path)));
    const bool answered = co_await finished(reply.get(), 1s);
    if (!answered)
        co_return std::nullopt;
    co_return statusOf(*reply);
}

QCoro::Task<LlamaServer> ModelStore::loaded(LlamaServer server)
{
    const QPointer<ModelStore> self(this);
    for (int probe = 0; probe < loadProbes; ++probe) {
        // Liveness first, so a server that crashes while loading is reported at once
        // instead of after the whole wait.
        if (!server.alive())
            throw ModelError(QStringLiteral("The bundled cleanup engine exited. See engine.log."));
        const std::optional<int> status = co_await httpStatus(endpoint, QStringLiteral("/health"));
        if (!self)
            throw CancelledError();
        if (status == 200)
            co_return server;
        co_await QCoro::sleepFor(probePause);
        if (!self)
            throw CancelledError();
    }
    throw ModelError(QStringLiteral("The %1 model did not load within three minutes.").arg(tier.label));
}

QCoro::Task<std::optional<QString>> ModelStore::servedModel()
{
    // A server that holds the connection open must not stall the start for ever.
    Reply reply(network()->get(serverRequest(endpoint, QStringLiteral("/props"))));
    const bool answered = co_await finished(reply.get(), 60s);
    if (!answered || statusOf(*reply) != 200)
        co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    const QJsonValue modelPath = document.object().value(QLatin1String("model_path"));
    if (!modelPath.isString())
        co_return std::nullopt;
    co_return modelPath.toString();
}

QCoro::Task<std::optional<int>> ModelStore::keylessStatus()
{
    Reply reply(network()->get(serverRequest(endpoint, QStringLiteral("/props"), false)));
    const bool answered = co_await finished(reply.get(), 60s);
    if (!answered)
        co_return std::nullopt;
    co_return statusOf(*reply);
}

QCoro::Task<bool> ModelStore::privateWithKeyServing(QString model)
{
    const QPointer<ModelStore> self(this);
    const QByteArray key = ServerKeyFile::read(keyFilePath());
    if (key.isEmpty())
        co_return false;
    // A server that answers without a key serves every account on this machine, and
    // its prompt cache tells them about the dictations: never one to keep.
    const std::optional<int> keyless = co_await keylessStatus();
    if (!self || keyless != 401)
        co_return false;
    const QByteArray previous = m_key;
    m_key = key;
    const std::optional<QString> served = co_await servedModel();
    if (!self)
        co_return false;
    if (served == model)
        co_return true;
    m_key = previous;
    co_return false;
}

QCoro::Task<bool> ModelStore::warmUp()
{
    const QString relative = tier.cleanup.prompt;
    QFile file(QDir(resources).filePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(QStringLiteral("The file %1 could not be opened: %2.").arg(file.fileName(), file.errorString()));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw SystemError(QStringLiteral("The file %1 is not valid JSON: %2.")
                              .arg(file.fileName(), parseError.errorString()));
    QJsonObject body = document.object();
    if (!document.isObject() || !body.value(QLatin1String("prompt")).isString())
        throw ModelError(QStringLiteral("The bundled %1 could not be read.").arg(relative));

    QString prompt = body.value(QLatin1String("prompt")).toString();
    prompt.replace(QLatin1String("{{TRANSCRIPT}}"), QLatin1String("ok\n"));
    prompt.replace(QLatin1String("{{VOCABULARY}}"), QString()); // no listed words concern "ok"
    body.insert(QLatin1String("prompt"), prompt);
    body.insert(QLatin1String("n_predict"), 1);

    QNetworkRequest request = serverRequest(endpoint, QStringLiteral("/completion"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    Reply reply(network()->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    const bool answered = co_await finished(reply.get(), 180s);
    if (!answered)
        throw SystemError(QStringLiteral("The cleanup engine did not answer its warm-up request within three minutes."));
    const std::optional<int> status = statusOf(*reply);
    if (!status)
        throw SystemError(QStringLiteral("The cleanup engine's warm-up request failed: %1.").arg(reply->errorString()));
    co_return *status == 200;
}

QCoro::Task<std::optional<CleanupSpeed>> ModelStore::measureSpeed()
{
    QFile file(QDir(resources).filePath(tier.cleanup.prompt));
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    QJsonObject body = QJsonDocument::fromJson(file.readAll()).object();
    if (!body.value(QLatin1String("prompt")).isString())
        co_return std::nullopt;
    QString prompt = body.value(QLatin1String("prompt")).toString();
    prompt.replace(QLatin1String("{{TRANSCRIPT}}"), sampleDictation + QLatin1Char('\n'));
    prompt.replace(QLatin1String("{{VOCABULARY}}"), QString());
    body.insert(QLatin1String("prompt"), prompt);
    body.insert(QLatin1String("n_predict"), sampleTokens);

    QNetworkRequest request = serverRequest(endpoint, QStringLiteral("/completion"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    Reply reply(network()->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    const bool answered = co_await finished(reply.get(), 60s);
    if (!answered || statusOf(*reply) != 200)
        co_return std::nullopt;
    co_return speedFromAnswer(reply->readAll());
}

std::optional<CleanupSpeed> ModelStore::speedFromAnswer(const QByteArray &body)
{
    const QJsonObject timings = QJsonDocument::fromJson(body).object().value(QLatin1String("timings")).toObject();
    const auto phase = [&timings](const char *count, const char *perSecond) -> std::optional<double> {
        const double tokens = timings.value(QLatin1String(count)).toDouble(0);
        const double speed = timings.value(QLatin1String(perSecond)).toDouble(0);
        if (tokens < fewestTimedTokens || !std::isfinite(speed) || speed <= 0)
            return std::nullopt;
        return speed;
    };
    const std::optional<double> generation = phase("predicted_n", "predicted_per_second");
    const std::optional<double> prompt = phase("prompt_n", "prompt_per_second");
    if (!generation || !prompt)
        return std::nullopt;
    return CleanupSpeed{*generation, *prompt};
}
