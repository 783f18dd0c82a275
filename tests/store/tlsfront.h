#pragma once
/// HTTPS in front of a test's plain HTTP server on 127.0.0.1: a TLS listener on a
/// free loopback port with a certificate made for this run, passing each
/// connection on byte for byte to the plain server, which still steers and records
/// every request. The catalogue takes only https:// addresses, so downloads in tests
/// go through this; curl is told to trust the certificate through its own
/// CURL_CA_BUNDLE variable, as any user could tell it.

#include <QObject>
#include <QSslServer>
#include <QString>
#include <QTemporaryDir>

class TlsFront final : public QObject {
    Q_OBJECT
public:
    explicit TlsFront(quint16 backendPort, QObject *parent = nullptr);

    /// Makes the certificate (with the openssl program) and listens; false on failure.
    bool listen();
    QString url(const QString &path) const;
    /// The certificate, in PEM: what CURL_CA_BUNDLE names.
    QString certificatePath() const;

private:
    void onConnection();

    QTemporaryDir m_dir;
    QSslServer m_server;
    quint16 m_backend;
};
