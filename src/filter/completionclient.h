#pragma once
/// Sends Scrivel's one completion request from a thread of its own, with its own
/// event loop, and runs the response callback there: an accepted answer goes into
/// the ResultBox, and the semaphore is released exactly once, answer or not. A body
/// that grows past maxAnswerBytes is not read further: the request is aborted and
/// the box says so, so a server that never stops sending cannot fill the memory.

#include "resultbox.h"

#include <QByteArray>
#include <QMutex>
#include <QNetworkRequest>
#include <QSemaphore>
#include <QThread>

class QNetworkReply;

class CompletionClient final : public QThread {
public:
    /// Far more than any cleanup of a dictation; an answer this long is no cleanup.
    static constexpr qsizetype maxAnswerBytes = 1024 * 1024;

    CompletionClient(QNetworkRequest request, QByteArray body, ResultBox &output, QSemaphore &done);

    /// Aborts the request from any thread; its callback still runs and signals.
    void cancel();

protected:
    void run() override;

private:
    void received(QNetworkReply &reply);
    void answered(QNetworkReply &reply);

    const QNetworkRequest m_request;
    const QByteArray m_body;
    ResultBox &m_output;
    QSemaphore &m_done;
    // Only the client's own thread touches these two.
    QByteArray m_received;
    bool m_oversized = false;

    QMutex m_replyLock;          // guards the two members below
    QNetworkReply *m_reply = nullptr;
    bool m_cancelled = false;
};
