#pragma once
/// A loopback HTTP server that answers every request with one fixed byte string,
/// for the answers the completion-server double does not give: no body, bodies
/// that are not JSON objects, a body cut off, a reply that is not HTTP at all.
/// It serves from the test's event loop.

#include <QByteArray>
#include <QTcpServer>

class CannedHttpServer final {
public:
    explicit CannedHttpServer(QByteArray response);

    bool listen();
    QString endpoint() const;
    int requests() const { return m_requests; }

private:
    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    QByteArray m_response;
    int m_requests = 0;
};
