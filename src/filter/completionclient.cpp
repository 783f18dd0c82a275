#include "completionclient.h"

#include "cleanuprequest.h"

#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

CompletionClient::CompletionClient(QNetworkRequest request, QByteArray body, ResultBox &output, QSemaphore &done)
    : m_request(std::move(request))
    , m_body(std::move(body))
    , m_output(output)
    , m_done(done)
{
}

void CompletionClient::cancel()
{
    QMutexLocker locker(&m_replyLock);
    m_cancelled = true;
    if (m_reply)
        QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

void CompletionClient::run()
{
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.post(m_request, m_body));
    QNetworkReply *const sent = reply.get();
    // Qt stops reading the socket while this much is waiting, so what it holds stays
    // bounded however fast the server sends.
    sent->setReadBufferSize(64 * 1024);
    QObject::connect(sent, &QNetworkReply::readyRead, sent, [this, sent] { received(*sent); });
    QObject::connect(sent, &QNetworkReply::finished, sent, [this, sent] {
        answered(*sent);
        quit();
    });
    bool cancelled;
    {
        QMutexLocker locker(&m_replyLock);
        m_reply = sent;
        cancelled = m_cancelled;
    }
    if (cancelled)
        sent->abort();
    exec();

    QMutexLocker locker(&m_replyLock);
    m_reply = nullptr;
    locker.unlock();
    // Ends a request the loop was asked to leave before it finished; the
    // callback then runs here, as for any cancelled request.
    sent->abort();
}

void CompletionClient::received(QNetworkReply &reply)
{
    if (m_oversized)
        return;
    m_received += reply.read(maxAnswerBytes + 1 - m_received.size());
    if (m_received.size() > maxAnswerBytes) {
        m_oversized = true;
        m_received.clear();
        reply.abort();
    }
}

void CompletionClient::answered(QNetworkReply &reply)
{
    received(reply);
    if (m_oversized) {
        QMutexLocker locker(&m_output.lock);
        m_output.oversized = true;
    } else if (reply.error() == QNetworkReply::NoError
               && reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
        if (std::optional<QString> answer = CleanupRequest::answerFromBody(m_received)) {
            QMutexLocker locker(&m_output.lock);
            m_output.value = std::move(answer);
        }
    }
    m_done.release();
}
