#include "connection.h"

#include <QTimer>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

Connection::Connection(QTcpSocket *socket, const CompletionServer *server)
    : QObject(socket), m_socket(socket), m_server(server)
{
    connect(socket, &QTcpSocket::readyRead, this, &Connection::readMore);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    readMore();
}

void Connection::readMore()
{
    if (!m_socket)
        return;
    m_buffer += m_socket->readAll();
    while (!m_busy) {
        std::optional<Request> request = takeRequest();
        if (!request)
            return;
        m_close = request->header("connection").toLower() == "close";
        const Reply reply = m_server->answer(*request);
        if (reply.mode == Reply::Mode::Never) {
            m_busy = true;   // holds the connection open and says nothing
            return;
        }
        if (reply.delayMs > 0) {
            m_busy = true;
            QTimer::singleShot(reply.delayMs, this, [this, reply] {
                m_busy = false;
                send(reply);
                readMore();
            });
            return;
        }
        send(reply);
    }
}

std::optional<Request> Connection::takeRequest()
{
    const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = lines.at(i).left(colon).trimmed().toLower();
        const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length")
            length = value.toLongLong();
    }
    const qsizetype bodyStart = headEnd + 4;
    if (m_buffer.size() < bodyStart + length)
        return std::nullopt;
    request.body = m_buffer.mid(bodyStart, length);
    m_buffer.remove(0, bodyStart + length);
    return request;
}

void Connection::sendHead(const Reply &reply, bool withLength)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    head += "Content-Type: application/json; charset=utf-8\r\n";
    if (withLength)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += (m_close || !withLength) ? "Connection: close\r\n" : "Keep-Alive: timeout=5, max=100\r\n";
    head += "\r\n";
    m_socket->write(head);
}

void Connection::send(const Reply &reply)
{
    if (!m_socket)
        return;
    if (reply.mode == Reply::Mode::Trickle) {
        // No length and a closing connection: the body ends only when the socket does,
        // and after the answer itself only spaces follow, one a second, forever.
        m_busy = true;
        sendHead(reply, false);
        m_trickle = reply.body;
        m_trickleTimer = new QTimer(this);
        connect(m_trickleTimer, &QTimer::timeout, this, &Connection::trickleNext);
        m_trickleTimer->start(1000);
        trickleNext();
        return;
    }
    sendHead(reply, true);
    m_socket->write(reply.body);
    if (m_close)
        m_socket->disconnectFromHost();
}

void Connection::trickleNext()
{
    if (!m_socket)
        return;
    const char byte = m_trickled < m_trickle.size() ? m_trickle.at(m_trickled) : ' ';
    ++m_trickled;
    m_socket->write(&byte, 1);
}
