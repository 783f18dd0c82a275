#include "completionserver.h"

#include "connection.h"
#include "control.h"
#include "eventlog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray errorBody(int code, const QString &message, const QString &type)
{
    return json({{QStringLiteral("error"),
                  QJsonObject{{QStringLiteral("code"), code},
                              {QStringLiteral("message"), message},
                              {QStringLiteral("type"), type}}}});
}

// The text the user said: after the last user turn's opening marker, up to its end.
QString echo(const QString &prompt)
{
    const QString open = QStringLiteral("<|im_start|>user\n");
    const qsizetype start = prompt.lastIndexOf(open);
    if (start < 0)
        return prompt;
    const qsizetype from = start + open.size();
    const qsizetype end = prompt.indexOf(QLatin1String("<|im_end|>"), from);
    return prompt.mid(from, end < 0 ? -1 : end - from);
}

bool localOrigin(const QByteArray &origin)
{
    const QString host = QUrl(QString::fromUtf8(origin)).host();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

} // namespace

QByteArray Request::header(const char *name) const
{
    for (const auto &[key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

CompletionServer::CompletionServer(QString model, QList<QByteArray> keys, QObject *parent)
    : QObject(parent), m_model(std::move(model)), m_keys(std::move(keys))
{
    m_sinceStart.start();
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            new Connection(socket, this);
    });
}

bool CompletionServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

Reply CompletionServer::answer(const Request &request) const
{
    EventLog::write({{QStringLiteral("event"), QStringLiteral("request")},
                     {QStringLiteral("method"), QString::fromLatin1(request.method)},
                     {QStringLiteral("path"), QString::fromUtf8(request.target)},
                     {QStringLiteral("body"), QString::fromUtf8(request.body)},
                     {QStringLiteral("keyed"), keyed(request)}});
    Reply reply = route(request, Control::read());
    const QByteArray origin = request.header("origin");
    if (!origin.isEmpty() && localOrigin(origin))
        reply.headers.append({"Access-Control-Allow-Origin", origin});
    return reply;
}

Reply CompletionServer::route(const Request &request, const Control &control) const
{
    Reply reply;
    if (m_sinceStart.elapsed() < control.loadSeconds * 1000) {
        reply.status = 503;
        reply.body = R"({"error":{"message":"Loading model","type":"unavailable_error","code":503}})";
        return reply;
    }

    // The real server asks its key of every request once loaded, except these
    // (and "/", its web page, which is off here).
    static const QList<QByteArray> open = {"/", "/health", "/v1/health", "/models", "/v1/models", "/api/tags"};
    const QByteArray path = request.target.split('?').value(0);
    if (!m_keys.isEmpty() && !open.contains(path) && !keyed(request)) {
        reply.status = 401;
        reply.body = errorBody(401, QStringLiteral("Invalid API Key"), QStringLiteral("authentication_error"));
        return reply;
    }
    if (request.method == "GET" && path == "/health") {
        reply.status = control.healthStatus;
        reply.body = reply.status == 200 ? QByteArray(R"({"status":"ok"})")
                                         : errorBody(reply.status, QStringLiteral("Unhealthy"),
                                                     QStringLiteral("unavailable_error"));
    } else if (request.method == "GET" && path == "/props") {
        QJsonObject props{{QStringLiteral("total_slots"), 1}};
        if (!control.omitModelPath)
            props.insert(QStringLiteral("model_path"), control.modelPath.value_or(QJsonValue(m_model)));
        reply.body = json(props);
    } else if (request.method == "GET" && path == "/slots") {
        reply.status = 501;
        reply.body = errorBody(501, QStringLiteral("This server does not support slots endpoint."),
                               QStringLiteral("not_supported_error"));
    } else if (request.method == "POST" && path == "/completion") {
        reply = completion(request, control);
    } else {
        reply.status = 404;
        reply.body = errorBody(404, QStringLiteral("File Not Found"), QStringLiteral("not_found_error"));
    }
    return reply;
}

bool CompletionServer::keyed(const Request &request) const
{
    const QByteArray authorization = request.header("authorization");
    const QByteArray bearer = "Bearer ";
    if (authorization.startsWith(bearer) && m_keys.contains(authorization.mid(bearer.size())))
        return true;
    const QByteArray apiKey = request.header("x-api-key");
    return !apiKey.isEmpty() && m_keys.contains(apiKey);
}

Reply CompletionServer::completion(const Request &request, const Control &control) const
{
    Reply reply;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        reply.status = 400;
        reply.body = errorBody(400, QStringLiteral("The request body is not a JSON object."),
                               QStringLiteral("invalid_request_error"));
        return reply;
    }
    if (control.neverAnswer) {
        reply.mode = Reply::Mode::Never;
        return reply;
    }
    reply.delayMs = static_cast<int>(control.delayMs);
    reply.status = control.status;
    if (reply.status != 200) {
        reply.body = errorBody(reply.status, QStringLiteral("The double was told to fail."),
                               QStringLiteral("server_error"));
        return reply;
    }
    const QString content = control.content.value_or(
        echo(document.object().value(QLatin1String("prompt")).toString()));
    const int words = static_cast<int>(content.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    reply.delayMs += static_cast<int>(control.tokenDelayMs * words);
    reply.body = json({{QStringLiteral("content"), content},
                       {QStringLiteral("stop_type"), control.stopType},
                       {QStringLiteral("truncated"), control.truncated},
                       {QStringLiteral("tokens_predicted"), words},
                       {QStringLiteral("model"), m_model},
                       {QStringLiteral("timings"), control.timings}});
    if (control.trickle)
        reply.mode = Reply::Mode::Trickle;
    return reply;
}
