#pragma once
/// A small HTTP server on 127.0.0.1 for download tests. It serves one body at every
/// path and can be steered per request: honour or ignore byte ranges, answer with an
/// error status, stall, cut the connection mid-body, send damaged bytes, or trickle
/// the body out slowly. It records every request it receives.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class QTcpServer;
class QTcpSocket;

class SteerableServer final : public QObject {
    Q_OBJECT
public:
    /// How one request is answered.
    struct Reply {
        int status = 0;          // 0 serves the body; any other code is answered with that status
        bool ranges = true;      // false: ignore "Range" and send the whole body with 200
        qint64 cutAfter = -1;    // close the connection after this many body bytes
        qint64 stallAfter = -1;  // stop sending after this many body bytes, keep the connection
        bool damaged = false;    // the last byte of the body is changed
        qint64 chunk = 0;        // > 0: send this many body bytes per tick
        int tickMs = 50;
    };

    struct Request {
        QByteArray path;
        std::optional<QByteArray> range;  // the "Range" header, when sent
        qint64 sent = 0;                  // body bytes written for this request
    };

    explicit SteerableServer(QObject *parent = nullptr);
    ~SteerableServer() override;

    bool listen();
    quint16 port() const;
    QString url(const QString &path = QStringLiteral("/model.bin")) const;

    /// The body served at every path, or only at the given path.
    void setBody(const QByteArray &body, const QByteArray &path = {});
    /// The reply for every request once the queued ones are used up.
    void setReply(const Reply &reply) { m_default = reply; }
    /// The reply for the next request not yet answered; queued replies are used in order.
    void queueReply(const Reply &reply) { m_queue.append(reply); }

    const QList<Request> &requests() const { return m_requests; }
    /// Connections still open (a stalled transfer keeps one).
    int openConnections() const;

private:
    struct Transfer;
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &head);
    void pump(Transfer *transfer);

    QTcpServer *m_server;
    QByteArray m_body;
    QHash<QByteArray, QByteArray> m_bodies;
    Reply m_default;
    QList<Reply> m_queue;
    QList<Request> m_requests;
};
