#include "tlsfront.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

TlsFront::TlsFront(quint16 backendPort, QObject *parent) : QObject(parent), m_backend(backendPort)
{
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &TlsFront::onConnection);
}

bool TlsFront::listen()
{
    const QString keyPath = m_dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath(),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!m_dir.isValid() || !openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0)
        return false;

    QFile keyFile(keyPath);
    QFile certificateFile(certificatePath());
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
        return false;
    const QSslKey key(&keyFile, QSsl::Ec);
    const QSslCertificate certificate(&certificateFile);
    if (key.isNull() || certificate.isNull())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString TlsFront::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

QString TlsFront::certificatePath() const
{
    return m_dir.filePath(QStringLiteral("certificate.pem"));
}

void TlsFront::onConnection()
{
    while (QTcpSocket *accepted = m_server.nextPendingConnection()) {
        auto *secure = qobject_cast<QSslSocket *>(accepted);
        if (!secure) {
            accepted->deleteLater();
            continue;
        }
        // Owned by the secure side: both go when the client does. Bytes written
        // while it still connects are buffered and sent once it is connected.
        auto *plain = new QTcpSocket(secure);
        plain->connectToHost(QHostAddress::LocalHost, m_backend);
        connect(secure, &QSslSocket::readyRead, plain, [secure, plain] { plain->write(secure->readAll()); });
        connect(plain, &QTcpSocket::readyRead, secure, [secure, plain] { secure->write(plain->readAll()); });
        // The plain server ended the connection (a body cut short included): pass
        // on what is left, then end the secure one the same way.
        connect(plain, &QTcpSocket::disconnected, secure, [secure, plain] {
            secure->write(plain->readAll());
            secure->disconnectFromHost();
        });
        connect(secure, &QSslSocket::disconnected, secure, [secure, plain] {
            plain->disconnectFromHost();
            secure->deleteLater();
        });
    }
}
