#include "cleanuprequest.h"

#include "answerbudget.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

const QString placeholder = QStringLiteral("{{TRANSCRIPT}}");

std::optional<QJsonObject> jsonObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

namespace CleanupRequest {

std::optional<QUrl> completionUrl(const QString &endpoint)
{
    QUrl url(endpoint + QStringLiteral("/completion"), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"http" || url.host().isEmpty())
        return std::nullopt;
    url.setUserInfo(QString());
    return url;
}

std::optional<QByteArray> requestBody(const QByteArray &templateFile, const QString &transcript)
{
    std::optional<QJsonObject> body = jsonObject(templateFile);
    if (!body)
        return std::nullopt;
    const QJsonValue prompt = body->value(QStringLiteral("prompt"));
    if (!prompt.isString() || !prompt.toString().contains(placeholder))
        return std::nullopt;

    qsizetype end = transcript.size();
    while (end > 0 && transcript.at(end - 1) == u'\n')
        --end;
    const QString line = transcript.first(end) + u'\n';
    body->insert(QStringLiteral("prompt"), prompt.toString().replace(placeholder, line));
    // A template's own limit stays where it is lower; a negative one means none.
    const int limit = AnswerBudget::tokenLimit(transcript);
    const QJsonValue predict = body->value(QStringLiteral("n_predict"));
    if (!predict.isDouble() || predict.toDouble() < 0 || predict.toDouble() > limit)
        body->insert(QStringLiteral("n_predict"), limit);
    return QJsonDocument(*body).toJson(QJsonDocument::Compact);
}

std::optional<QString> answerFromBody(const QByteArray &body)
{
    const std::optional<QJsonObject> answer = jsonObject(body);
    if (!answer)
        return std::nullopt;
    const QJsonValue stopType = answer->value(QStringLiteral("stop_type"));
    if (stopType.isString() && stopType.toString() == u"limit")
        return std::nullopt;
    const QJsonValue truncated = answer->value(QStringLiteral("truncated"));
    if (truncated.isBool() && truncated.toBool())
        return std::nullopt;
    const QJsonValue content = answer->value(QStringLiteral("content"));
    if (!content.isString())
        return std::nullopt;
    return content.toString().trimmed();
}

} // namespace CleanupRequest
