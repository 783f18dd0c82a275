#include "llamadouble.h"

#include "../support/llamacommandline.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

LlamaDouble::LlamaDouble(const QString &directory)
    : m_controlPath(directory + QStringLiteral("/llama-control.json"))
    , m_logPath(directory + QStringLiteral("/llama-log.jsonl"))
    , m_keyPath(directory + QStringLiteral("/llama-key"))
{
}

LlamaDouble::~LlamaDouble()
{
    stop();
}

bool LlamaDouble::start(const QJsonObject &control)
{
    steer(control);
    QFile key(m_keyPath);
    if (!key.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || key.write(QUuid::createUuid().toByteArray(QUuid::Id128) + '\n') <= 0)
        return false;
    key.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LLAMA_DOUBLE_CONTROL"), m_controlPath);
    environment.insert(QStringLiteral("LLAMA_DOUBLE_LOG"), m_logPath);
    m_process.setProcessEnvironment(environment);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());

    // Another program may take the free port between the probe and the start.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = TestLoopback::freePort();
        m_process.start(QStringLiteral(LLAMA_DOUBLE_PATH),
                        TestLoopback::llamaServerArguments(QStringLiteral("/models/cleanup.gguf"), m_port, m_keyPath));
        if (!m_process.waitForStarted(10000))
            return false;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(500))
                return true;
            QThread::msleep(50);
        }
        stop();
    }
    return false;
}

void LlamaDouble::steer(const QJsonObject &control)
{
    QFile file(m_controlPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(control).toJson());
}

QString LlamaDouble::endpoint() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
}

QList<QJsonObject> LlamaDouble::requests() const
{
    QList<QJsonObject> requests;
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return requests;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.value(QStringLiteral("event")) == QStringLiteral("request"))
            requests.append(event);
    }
    return requests;
}

void LlamaDouble::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
