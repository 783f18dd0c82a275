#pragma once
/// The double's HTTP side: listens on 127.0.0.1 and answers /health, /props and
/// /completion as the real completion server does, as the control file steers it.
/// Given keys, it asks one of them of every request but the few the real server
/// leaves open, and refuses the others with 401.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTcpServer>

struct Control;

struct Request {
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case
    QByteArray body;
    QByteArray header(const char *name) const;
};

struct Reply {
    enum class Mode { Now, Never, Trickle };
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    Mode mode = Mode::Now;
    int delayMs = 0;
};

class CompletionServer final : public QObject {
    Q_OBJECT
public:
    CompletionServer(QString model, QList<QByteArray> keys = {}, QObject *parent = nullptr);
    bool listen(quint16 port);
    /// The answer to one request, as the control file says right now.
    Reply answer(const Request &request) const;

private:
    Reply route(const Request &request, const Control &control) const;
    /// The request carries one of the keys (as "Authorization: Bearer" or "X-Api-Key").
    bool keyed(const Request &request) const;
    Reply completion(const Request &request, const Control &control) const;
    QString m_model;
    QList<QByteArray> m_keys;
    QElapsedTimer m_sinceStart;
    QTcpServer m_server;
};
