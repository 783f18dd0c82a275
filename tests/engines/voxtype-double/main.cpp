// The speech-engine double's entry point: "--config PATH daemon" runs the daemon,
// "--config PATH record toggle|start|stop|cancel" sends a running daemon that command,
// and "--version" answers as the real engine does, on standard output.
//
// Steered through the environment (which reaches it through Tarnik's own):
//   VOXTYPE_DOUBLE_LOAD_SECONDS        time before the daemon says "idle" (default 0)
//   VOXTYPE_DOUBLE_NEVER_READY         never say "idle"
//   VOXTYPE_DOUBLE_EXIT_WHILE_LOADING  exit with status 1 when the load time is over
//   VOXTYPE_DOUBLE_IGNORE_TERM         ignore SIGTERM (only SIGKILL ends it)
//   VOXTYPE_DOUBLE_TRANSCRIBE_SECONDS  time spent "transcribing" (default 0.1)
//   VOXTYPE_DOUBLE_OUTPUT_SECONDS      time spent "outputting" before the text is typed (default 0)
//   VOXTYPE_DOUBLE_TRANSCRIPTS         directory of transcripts, one file per recording, name order;
//                                      "{initial_prompt}" in one stands for the speech hint written back
//   VOXTYPE_DOUBLE_TYPED               file the typed texts are appended to, each followed by 0x1E
//   VOXTYPE_DOUBLE_XTEST               also type each text into the focused window of DISPLAY with XTEST
//   VOXTYPE_DOUBLE_DRIVERS             comma-separated keyboard drivers that work here (default: all);
//                                      with a driver_order the first one that works "types", the
//                                      clipboard entries always work, and the choice is logged
//   VOXTYPE_DOUBLE_CLIPBOARD           file the texts put on the clipboard are appended to, each
//                                      followed by 0x1E (they are not typed)
//   VOXTYPE_DOUBLE_LOG                 file of JSON lines: arguments and environment of every run, the
//                                      speech hint and corrections each daemon read, events

#include "daemon.h"
#include "doublelog.h"
#include "engineconfig.h"
#include "termsignal.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fprintf(stderr, "voxtype: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void logStart(const QString &mode, const QStringList &arguments)
{
    QJsonObject environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys())
        environment.insert(name, system.value(name));
    DoubleLog::write({{QStringLiteral("event"), mode},
                      {QStringLiteral("pid"), static_cast<qint64>(QCoreApplication::applicationPid())},
                      {QStringLiteral("args"), QJsonArray::fromStringList(arguments)},
                      {QStringLiteral("environment"), environment}});
}

int runRecord(const QString &runtime, const QString &command)
{
    if (runtime.isEmpty()) {
        say(QStringLiteral("XDG_RUNTIME_DIR is not set, so no daemon can be reached"));
        return 1;
    }
    QLocalSocket socket;
    socket.connectToServer(Daemon::socketPath(runtime));
    if (!socket.waitForConnected(2000)) {
        say(QStringLiteral("no daemon is running (%1)").arg(socket.errorString()));
        return 1;
    }
    socket.write(command.toUtf8() + '\n');
    socket.flush();
    QByteArray reply;
    for (int i = 0; i < 50 && !reply.contains('\n'); ++i) {
        if (socket.waitForReadyRead(100))
            reply += socket.readAll();
        else if (socket.state() != QLocalSocket::ConnectedState)
            break;
    }
    reply = reply.trimmed();
    if (reply == "ok")
        return 0;
    if (reply.startsWith("busy")) {
        say(QStringLiteral("the daemon is %1; %2 ignored").arg(QString::fromUtf8(reply.mid(6)), command));
        return 0;
    }
    say(QStringLiteral("the daemon did not answer the %1").arg(command));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("--version")}) {
        std::printf("voxtype 1.0.0 (test double)\n");
        return 0;
    }

    const bool daemon = arguments.size() == 3 && arguments[0] == QLatin1String("--config")
                        && arguments[2] == QLatin1String("daemon");
    static const QStringList recordCommands{QStringLiteral("toggle"), QStringLiteral("start"), QStringLiteral("stop"),
                                            QStringLiteral("cancel")};
    const bool record = arguments.size() == 4 && arguments[0] == QLatin1String("--config")
                        && arguments[2] == QLatin1String("record") && recordCommands.contains(arguments[3]);
    if (!daemon && !record) {
        say(QStringLiteral("usage: voxtype --config PATH daemon | voxtype --config PATH record toggle|start|stop|cancel"));
        return 2;
    }
    // The log names each run by its command, as the tests look for it ("toggle", "start", ...).
    logStart(daemon ? QStringLiteral("daemon") : arguments[3], arguments);

    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString error;
    const auto config = EngineConfig::load(arguments[1], runtime, error);
    if (!config) {
        say(error);
        return 1;
    }
    if (record)
        return runRecord(runtime, arguments[3]);

    QJsonObject replacements;
    for (const auto &[heard, value] : config->replacements)
        replacements.insert(heard, value);
    DoubleLog::write({{QStringLiteral("event"), QStringLiteral("vocabulary")},
                      {QStringLiteral("initialPrompt"), config->initialPrompt},
                      {QStringLiteral("replacements"), replacements}});
    QJsonObject typing{{QStringLiteral("event"), QStringLiteral("typing")},
                       {QStringLiteral("mode"), config->mode},
                       {QStringLiteral("dotool_xkb_layout"), config->dotoolLayout},
                       {QStringLiteral("dotool_xkb_variant"), config->dotoolVariant},
                       {QStringLiteral("eitype_xkb_layout"), config->eitypeLayout},
                       {QStringLiteral("paste_keys"), config->pasteKeys},
                       {QStringLiteral("restore_clipboard"), config->restoreClipboard}};
    if (config->driverOrder)
        typing.insert(QStringLiteral("driver_order"), QJsonArray::fromStringList(*config->driverOrder));
    DoubleLog::write(typing);

    const bool ignoreTerm = !qEnvironmentVariable("VOXTYPE_DOUBLE_IGNORE_TERM").isEmpty()
                            && qEnvironmentVariable("VOXTYPE_DOUBLE_IGNORE_TERM") != QLatin1String("0");
    TermSignal signals_;
    QObject::connect(&signals_, &TermSignal::received, &app, [ignoreTerm](int number) {
        DoubleLog::write({{QStringLiteral("event"), QStringLiteral("term")}, {QStringLiteral("signal"), number},
                          {QStringLiteral("ignored"), ignoreTerm}});
        if (!ignoreTerm)
            QCoreApplication::exit(0);
    });

    Daemon engine(*config);
    if (!engine.start())
        return 1;
    return app.exec();
}
