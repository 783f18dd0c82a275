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

void CompletionClient::answered(QNetworkReply &reply)
{
    if (reply.error() == QNetworkReply::NoError
        && reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
        if (std::optional<QString> answer = CleanupRequest::answerFromBody(reply.readAll())) {
            QMutexLocker locker(&m_output.lock);
            m_output.value = std::move(answer);
        }
    }
    m_done.release();
}
