#pragma once
// What the tests need to start the completion-server double the way Tarnik starts a
// real server: a free loopback port and the twenty arguments (and the key file's two), written out here on
// their own so a test checks the product's command line against an independent copy.

#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>

namespace TestLoopback {

/// A loopback port that nothing listens on right now (0 when none could be found).
inline quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

/// The twenty arguments Tarnik passes to llama-server, for this model and port,
/// and with a key file the two that name it.
inline QStringList llamaServerArguments(const QString &model, quint16 port, const QString &keyFile = QString())
{
    QStringList arguments{QStringLiteral("--model"),        model,
            QStringLiteral("--n-gpu-layers"), QStringLiteral("99"),
            QStringLiteral("--ctx-size"),     QStringLiteral("4096"),
            QStringLiteral("--parallel"),     QStringLiteral("1"),
            QStringLiteral("--ubatch-size"),  QStringLiteral("64"),
            QStringLiteral("--cache-ram"),    QStringLiteral("0"),
            QStringLiteral("--no-webui"),     QStringLiteral("--no-slots"),
            QStringLiteral("--cors-origins"), QStringLiteral("localhost"),
            QStringLiteral("--host"),         QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"),         QString::number(port)};
    if (!keyFile.isEmpty())
        arguments << QStringLiteral("--api-key-file") << keyFile;
    return arguments;
}

} // namespace TestLoopback
