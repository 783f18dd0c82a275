#include "feedserver.h"

#include <QHostAddress>

FeedServer::FeedServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl FeedServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void FeedServer::answer(QByteArray body, QByteArray status, QByteArray type)
{
    m_body = std::move(body);
    m_status = std::move(status);
    m_type = std::move(type);
}

void FeedServer::serve(QTcpSocket *socket)
{
    // The request is small; wait until its header is complete.
    if (!socket->peek(64 * 1024).contains("\r\n\r\n"))
        return;
    socket->readAll();
    ++m_requests;
    if (m_quiet) {
        m_held.append(socket);
        return;
    }
    QByteArray response = "HTTP/1.1 " + m_status + "\r\n";
    response += "Content-Type: " + m_type + "\r\n";
    response += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += m_body;
    socket->write(response);
    socket->disconnectFromHost();
}

quint16 FeedServer::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
