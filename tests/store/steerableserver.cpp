#include "steerableserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

struct SteerableServer::Transfer {
    QPointer<QTcpSocket> socket;
    QByteArray data;     // the body bytes this reply sends
    qint64 offset = 0;
    qint64 stopAt = -1;  // stall or cut here
    bool cut = false;
    qsizetype request = 0;
    Reply reply;
};

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// "bytes=N-" as curl sends it to continue a file; anything else counts as no range.
std::optional<qint64> rangeStart(const QByteArray &header)
{
    if (!header.startsWith("bytes=") || !header.endsWith('-'))
        return std::nullopt;
    bool ok = false;
    const qint64 start = header.mid(6, header.size() - 7).toLongLong(&ok);
    return ok && start >= 0 ? std::optional<qint64>(start) : std::nullopt;
}

} // namespace

SteerableServer::SteerableServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &SteerableServer::onConnection);
}

SteerableServer::~SteerableServer() = default;

void SteerableServer::setBody(const QByteArray &body, const QByteArray &path)
{
    if (path.isEmpty())
        m_body = body;
    else
        m_bodies.insert(path, body);
}

bool SteerableServer::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 SteerableServer::port() const
{
    return m_server->serverPort();
}

QString SteerableServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

int SteerableServer::openConnections() const
{
    int count = 0;
    for (auto *socket : m_server->findChildren<QTcpSocket *>())
        count += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return count;
}

void SteerableServer::onConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(m_server);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void SteerableServer::onReadable(QTcpSocket *socket)
{
    // One request per connection: every answer closes it.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("answered", true);
    answer(socket, buffer.left(end));
}

void SteerableServer::answer(QTcpSocket *socket, const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "range")
            request.range = line.mid(colon + 1).trimmed();
    }
    m_requests.append(request);
    const Reply reply = m_queue.isEmpty() ? m_default : m_queue.takeFirst();

    auto *transfer = new Transfer;
    transfer->socket = socket;
    transfer->request = m_requests.size() - 1;
    transfer->reply = reply;

    QByteArray body = m_bodies.value(request.path, m_body);
    if (reply.damaged && !body.isEmpty())
        body[body.size() - 1] = static_cast<char>(body.at(body.size() - 1) ^ 0x5a);

    QByteArray response;
    if (reply.status != 0) {
        const QByteArray text = reason(reply.status) + "\n";
        response = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n"
                   + "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(text.size())
                   + "\r\nConnection: close\r\n\r\n" + text;
        socket->write(response);
        socket->disconnectFromHost();
        delete transfer;
        return;
    }

    const std::optional<qint64> start = request.range ? rangeStart(*request.range) : std::nullopt;
    const qint64 total = body.size();
    if (reply.ranges && start && *start >= total) {
        response = "HTTP/1.1 416 " + reason(416) + "\r\nContent-Range: bytes */" + QByteArray::number(total)
                   + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        socket->write(response);
        socket->disconnectFromHost();
        delete transfer;
        return;
    }
    if (reply.ranges && start && *start > 0) {
        transfer->data = body.mid(*start);
        response = "HTTP/1.1 206 " + reason(206) + "\r\nContent-Range: bytes " + QByteArray::number(*start) + '-'
                   + QByteArray::number(total - 1) + '/' + QByteArray::number(total) + "\r\n";
    } else {
        transfer->data = body;
        response = "HTTP/1.1 200 " + reason(200) + "\r\n";
        if (reply.ranges)
            response += "Accept-Ranges: bytes\r\n";
    }
    response += "Content-Type: application/octet-stream\r\nContent-Length: "
                + QByteArray::number(transfer->data.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(response);

    if (reply.cutAfter >= 0) {
        transfer->stopAt = reply.cutAfter;
        transfer->cut = true;
    } else if (reply.stallAfter >= 0) {
        transfer->stopAt = reply.stallAfter;
    }

    if (reply.chunk > 0) {
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, this, [this, transfer, timer] {
            pump(transfer);
            if (!transfer->socket || transfer->offset >= transfer->data.size()
                || (transfer->stopAt >= 0 && transfer->offset >= transfer->stopAt)) {
                timer->stop();
            }
        });
        connect(socket, &QObject::destroyed, timer, [transfer] { delete transfer; });
        timer->start(reply.tickMs);
        pump(transfer);
    } else {
        pump(transfer);
        delete transfer;
    }
}

void SteerableServer::pump(Transfer *transfer)
{
    QTcpSocket *socket = transfer->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    qint64 limit = transfer->data.size();
    if (transfer->stopAt >= 0)
        limit = std::min(limit, transfer->stopAt);
    if (transfer->offset >= limit)
        return;
    const qint64 step = transfer->reply.chunk > 0 ? std::min(transfer->reply.chunk, limit - transfer->offset)
                                                  : limit - transfer->offset;
    socket->write(transfer->data.constData() + transfer->offset, step);
    transfer->offset += step;
    m_requests[transfer->request].sent = transfer->offset;

    if (transfer->offset >= limit) {
        if (transfer->offset >= transfer->data.size() || transfer->cut)
            socket->disconnectFromHost();  // sends what is buffered, then closes
    }
}
