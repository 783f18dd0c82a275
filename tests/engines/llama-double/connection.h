#pragma once
/// One HTTP/1.1 client connection of the double: reads requests one after the
/// other (keep-alive), and writes each answer at once, after a delay, never, or a
/// byte a second. Deletes itself when the client goes away.

#include "completionserver.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>

class QTimer;

class Connection final : public QObject {
    Q_OBJECT
public:
    Connection(QTcpSocket *socket, const CompletionServer *server);

private:
    void readMore();
    /// Takes one whole request off the buffer, or none while more bytes are due.
    std::optional<Request> takeRequest();
    void send(const Reply &reply);
    void sendHead(const Reply &reply, bool withLength);
    void trickleNext();

    QPointer<QTcpSocket> m_socket;
    const CompletionServer *m_server;
    QByteArray m_buffer;
    bool m_busy = false;       // an answer is pending; later requests wait
    bool m_close = false;      // the client asked for "Connection: close"
    QByteArray m_trickle;
    qsizetype m_trickled = 0;
    QTimer *m_trickleTimer = nullptr;
};
