#include "serverdouble.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

namespace {

ServerDouble::Answer exchange(QNetworkReply *reply, int timeoutMs)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    ServerDouble::Answer answer;
    if (!reply->isFinished()) {
        reply->abort();
    } else {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            answer.status = status.toInt();
        answer.body = reply->readAll();
    }
    reply->deleteLater();
    return answer;
}

QNetworkAccessManager &network()
{
    static QNetworkAccessManager manager;
    return manager;
}

} // namespace

ServerDouble::ServerDouble() : m_port(freePort())
{
}

ServerDouble::~ServerDouble()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString ServerDouble::binary()
{
    return QStringLiteral(TARNIK_DOUBLES_DIR "/llama-server");
}

quint16 ServerDouble::freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QStringList ServerDouble::arguments(const QString &model, quint16 port)
{
    return {QStringLiteral("--model"),        model,
            QStringLiteral("--n-gpu-layers"), QStringLiteral("99"),
            QStringLiteral("--ctx-size"),     QStringLiteral("4096"),
            QStringLiteral("--parallel"),     QStringLiteral("1"),
            QStringLiteral("--ubatch-size"),  QStringLiteral("64"),
            QStringLiteral("--cache-ram"),    QStringLiteral("0"),
            QStringLiteral("--no-webui"),     QStringLiteral("--no-slots"),
            QStringLiteral("--cors-origins"), QStringLiteral("localhost"),
            QStringLiteral("--host"),         QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"),         QString::number(port)};
}

ServerDouble::Answer ServerDouble::get(const QString &url, int timeoutMs)
{
    return exchange(network().get(QNetworkRequest(QUrl(url))), timeoutMs);
}

ServerDouble::Answer ServerDouble::post(const QString &url, const QByteArray &body, int timeoutMs)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return exchange(network().post(request, body), timeoutMs);
}

QString ServerDouble::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString ServerDouble::controlPath() const
{
    return m_dir.filePath(QStringLiteral("control.json"));
}

QString ServerDouble::logPath() const
{
    return m_dir.filePath(QStringLiteral("events.jsonl"));
}

void ServerDouble::setControl(const QJsonObject &control) const
{
    QFile file(controlPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(control).toJson(QJsonDocument::Compact));
}

QProcessEnvironment ServerDouble::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LLAMA_DOUBLE_CONTROL"), controlPath());
    environment.insert(QStringLiteral("LLAMA_DOUBLE_LOG"), logPath());
    return environment;
}

QProcess &ServerDouble::start(std::optional<QStringList> args)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment());
    m_process->setProgram(binary());
    m_process->setArguments(args.value_or(arguments(QStringLiteral("/models/cleanup.gguf"), m_port)));
    m_process->start();
    m_process->waitForStarted(5000);
    return *m_process;
}

bool ServerDouble::waitForPort(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (get(url() + QStringLiteral("/health"), 1000).status)
            return true;
        QThread::msleep(50);
    }
    return false;
}

QList<QJsonObject> ServerDouble::events(const QString &kind) const
{
    QList<QJsonObject> found;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (!event.isEmpty() && (kind.isEmpty() || event.value(QLatin1String("event")).toString() == kind))
            found.append(event);
    }
    return found;
}
