#pragma once
// A one-file HTTP server on 127.0.0.1 for update-check tests: every request gets
// the same answer (status line, content type and body), or none at all when the
// server is set to stay silent. Counts the requests it saw.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class FeedServer final : public QObject {
    Q_OBJECT

public:
    FeedServer();

    QUrl url(const QString &path = QStringLiteral("/appcast.xml")) const;
    void answer(QByteArray body, QByteArray status = "200 OK", QByteArray type = "application/rss+xml");
    void stayQuiet() { m_quiet = true; }
    int requests() const { return m_requests; }

    /// A loopback port that nothing listens on (taken and released again).
    static quint16 closedPort();

private:
    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    QByteArray m_body;
    QByteArray m_status = "200 OK";
    QByteArray m_type = "application/rss+xml";
    bool m_quiet = false;
    int m_requests = 0;
    QList<QPointer<QTcpSocket>> m_held;
};
