// A stand-in for llama.cpp's llama-server that tests can steer: the same command
// line, HTTP operations, loading behaviour and signal handling as the real server.

#include "arguments.h"
#include "completionserver.h"
#include "control.h"
#include "eventlog.h"
#include "signalpipe.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList given = app.arguments();
    given.removeFirst();
    // Like the real server: on standard error, and before anything is logged, so a
    // version question never counts as a server start.
    if (given == QStringList{QStringLiteral("--version")}) {
        std::fprintf(stderr, "version: 0.9.0-dev (build 1, commit double)\nbuilt with a test double\n");
        return 0;
    }
    EventLog::write({{QStringLiteral("event"), QStringLiteral("start")},
                     {QStringLiteral("pid"), static_cast<qint64>(QCoreApplication::applicationPid())},
                     {QStringLiteral("args"), QJsonArray::fromStringList(given)}});

    const ParsedArguments parsed = ParsedArguments::parse(given);
    if (!parsed.arguments) {
        std::fprintf(stderr, "error: invalid argument: %s\n", parsed.invalid.toLocal8Bit().constData());
        return 1;
    }

    const Control atStart = Control::read();
    SignalPipe signalPipe;
    QObject::connect(&signalPipe, &SignalPipe::terminate, &app, [&] {
        EventLog::write({{QStringLiteral("event"), QStringLiteral("term")}});
        if (!atStart.ignoreTerm)
            QCoreApplication::exit(0);
    });

    // Like the real server: every line of the key file that is not empty is a key,
    // and a file that cannot be opened ends the start.
    QList<QByteArray> keys;
    if (!parsed.arguments->keyFile.isEmpty()) {
        QFile keyFile(parsed.arguments->keyFile);
        if (!keyFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "error: failed to open file '%s'\n",
                         parsed.arguments->keyFile.toLocal8Bit().constData());
            return 1;
        }
        for (const QByteArray &line : keyFile.readAll().split('\n')) {
            if (!line.isEmpty())
                keys.append(line);
        }
    }

    CompletionServer server(parsed.arguments->model, keys);
    if (!server.listen(parsed.arguments->port)) {
        std::fprintf(stderr, "error: couldn't bind HTTP server socket, hostname: 127.0.0.1, port: %u\n",
                     parsed.arguments->port);
        return 1;
    }
    std::fprintf(stderr, "main: server is listening on http://127.0.0.1:%u - starting the main loop\n",
                 parsed.arguments->port);
    if (atStart.exitAfterSeconds)
        QTimer::singleShot(static_cast<int>(*atStart.exitAfterSeconds * 1000), &app, [] {
            QCoreApplication::exit(1);
        });
    return app.exec();
}
