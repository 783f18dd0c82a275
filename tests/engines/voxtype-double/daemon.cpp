#include "daemon.h"

#include "doublelog.h"
#include "postprocess.h"
#include "xtesttyping.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int envMilliseconds(const char *name, int fallback)
{
    bool ok = false;
    const double seconds = qEnvironmentVariable(name).toDouble(&ok);
    return ok && seconds >= 0 ? static_cast<int>(seconds * 1000) : fallback;
}

bool envFlag(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    return !value.isEmpty() && value != QLatin1String("0");
}

void say(const QString &line)
{
    std::fprintf(stderr, "voxtype: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

Daemon::Daemon(EngineConfig config, QObject *parent) : QObject(parent), m_config(std::move(config)) {}

QString Daemon::socketPath(const QString &runtimeDirectory)
{
    return runtimeDirectory + QStringLiteral("/voxtype/control.sock");
}

bool Daemon::start()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        say(QStringLiteral("XDG_RUNTIME_DIR is not set"));
        return false;
    }
    const QString directory = runtime + QStringLiteral("/voxtype");
    if (!QDir().mkpath(directory)) {
        say(QStringLiteral("cannot create %1").arg(directory));
        return false;
    }
    ::chmod(QFile::encodeName(directory).constData(), 0700);

    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath(runtime));
    if (!m_server->listen(socketPath(runtime))) {
        say(QStringLiteral("cannot listen on %1: %2").arg(socketPath(runtime), m_server->errorString()));
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &Daemon::onConnection);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_server->close(); });

    m_state = QStringLiteral("loading");
    const int loadMs = envMilliseconds("VOXTYPE_DOUBLE_LOAD_SECONDS", 0);
    QTimer::singleShot(loadMs, this, &Daemon::loaded);
    return true;
}

void Daemon::loaded()
{
    if (envFlag("VOXTYPE_DOUBLE_EXIT_WHILE_LOADING")) {
        say(QStringLiteral("failed to load the speech model"));
        DoubleLog::write({{QStringLiteral("event"), QStringLiteral("exit")}, {QStringLiteral("status"), 1}});
        QCoreApplication::exit(1);
        return;
    }
    if (!m_config.model.isEmpty() && !QFileInfo(m_config.model).isFile()) {
        say(QStringLiteral("speech model %1 not found").arg(m_config.model));
        DoubleLog::write({{QStringLiteral("event"), QStringLiteral("exit")}, {QStringLiteral("status"), 1}});
        QCoreApplication::exit(1);
        return;
    }
    if (envFlag("VOXTYPE_DOUBLE_NEVER_READY"))
        return;
    setState(QStringLiteral("idle"));
}

void Daemon::onConnection()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            if (!client->canReadLine())
                return;
            const QString request = QString::fromUtf8(client->readLine().trimmed());
            static const QStringList commands{QStringLiteral("toggle"), QStringLiteral("start"),
                                              QStringLiteral("stop"), QStringLiteral("cancel")};
            const QString reply = commands.contains(request) ? record(request) : QStringLiteral("unknown request");
            client->write(reply.toUtf8() + '\n');
            client->flush();
            client->disconnectFromServer();
        });
    }
}

QString Daemon::record(const QString &command)
{
    DoubleLog::write({{QStringLiteral("event"), command}, {QStringLiteral("state"), m_state}});
    const bool idle = m_state == QLatin1String("idle");
    const bool recording = m_state == QLatin1String("recording");
    if (command == QLatin1String("cancel")) {
        if (recording) {
            // The recording is thrown away; nothing is transcribed.
            ++m_dictation;
            setState(QStringLiteral("idle"));
            return QStringLiteral("ok");
        }
        if (m_state == QLatin1String("transcribing") || m_state == QLatin1String("outputting")) {
            // Back to idle at once; whatever stage still runs finishes unseen and is dropped.
            DoubleLog::write({{QStringLiteral("event"), QStringLiteral("cancelled")}, {QStringLiteral("stage"), m_stage}});
            ++m_dictation;
            setState(QStringLiteral("idle"));
            return QStringLiteral("ok");
        }
        return QStringLiteral("busy: ") + m_state;
    }
    const bool start = command == QLatin1String("start") || (command == QLatin1String("toggle") && idle);
    const bool stop = command == QLatin1String("stop") || (command == QLatin1String("toggle") && recording);
    if (start && idle) {
        ++m_dictation;
        setState(QStringLiteral("recording"));
        return QStringLiteral("ok");
    }
    if (stop && recording) {
        endRecording();
        return QStringLiteral("ok");
    }
    return QStringLiteral("busy: ") + m_state;
}

void Daemon::endRecording()
{
    m_stage = QStringLiteral("transcribing");
    setState(QStringLiteral("transcribing"));
    const int dictation = m_dictation;
    QTimer::singleShot(envMilliseconds("VOXTYPE_DOUBLE_TRANSCRIBE_SECONDS", 100), this,
                       [this, dictation] { transcribe(dictation); });
}

void Daemon::transcribe(int dictation)
{
    if (dictation != m_dictation)
        return;  // cancelled
    QString heard = nextTranscript();
    // Whisper writes its prompt back when it hears nothing it can use.
    heard.replace(QStringLiteral("{initial_prompt}"), m_config.initialPrompt);
    // The corrections come before the post-process command: it receives the corrected text.
    const QString transcript = m_config.corrected(heard);
    if (transcript.trimmed().isEmpty()) {
        // No speech: nothing to clean up or type.
        DoubleLog::write({{QStringLiteral("event"), QStringLiteral("silence")}});
        setState(QStringLiteral("idle"));
        return;
    }
    m_stage = QStringLiteral("post-process");
    auto *run = new PostProcess(m_config, transcript, this);
    connect(run, &PostProcess::done, this,
            [this, run, heard, transcript, dictation](const QString &text, const QString &outcome) {
                run->deleteLater();
                if (dictation != m_dictation)
                    return;  // cancelled while the command ran
                DoubleLog::write({{QStringLiteral("event"), QStringLiteral("typed")},
                                  {QStringLiteral("heard"), heard},
                                  {QStringLiteral("transcript"), transcript},
                                  {QStringLiteral("text"), text},
                                  {QStringLiteral("outcome"), outcome}});
                if (outcome != QLatin1String("ok") && outcome != QLatin1String("no command"))
                    say(QStringLiteral("post-process command ended with %1; typing the transcript").arg(outcome));
                m_stage = QStringLiteral("outputting");
                setState(QStringLiteral("outputting"));
                QTimer::singleShot(envMilliseconds("VOXTYPE_DOUBLE_OUTPUT_SECONDS", 0), this,
                                   [this, text, dictation] { output(text, dictation); });
            });
    run->start();
}

void Daemon::output(const QString &text, int dictation)
{
    if (dictation != m_dictation)
        return;  // cancelled before the keys went out
    // An empty text (the command printed nothing and there is no fallback) types nothing.
    if (!text.isEmpty())
        type(text);
    setState(QStringLiteral("idle"));
}

void Daemon::setState(const QString &state)
{
    m_state = state;
    if (m_config.stateFile.isEmpty())
        return;
    // Rewritten in place (truncate and write), so a watcher sees write events on one file.
    const int fd = ::open(QFile::encodeName(m_config.stateFile).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        say(QStringLiteral("cannot write the state file %1").arg(m_config.stateFile));
        return;
    }
    const QByteArray bytes = state.toUtf8() + '\n';
    ssize_t n;
    do {
        n = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    } while (n < 0 && errno == EINTR);
    ::close(fd);
}

QString Daemon::nextTranscript()
{
    // The queue is a directory of files taken in name order, one per recording.
    const QString queue = qEnvironmentVariable("VOXTYPE_DOUBLE_TRANSCRIPTS");
    if (queue.isEmpty())
        return QString();
    const QStringList names = QDir(queue).entryList(QDir::Files, QDir::Name);
    if (names.isEmpty())
        return QString();
    QFile file(queue + QLatin1Char('/') + names.first());
    QString text;
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    file.close();
    file.remove();
    return text;
}

QString Daemon::chosenDriver() const
{
    if (!m_config.driverOrder)
        return {};
    const QString working = qEnvironmentVariable("VOXTYPE_DOUBLE_DRIVERS");
    const QStringList works = working.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &driver : *m_config.driverOrder) {
        const bool clipboard = driver == QLatin1String("clipboard") || driver == QLatin1String("xclip");
        if (clipboard || !qEnvironmentVariableIsSet("VOXTYPE_DOUBLE_DRIVERS") || works.contains(driver))
            return driver;
    }
    return {};
}

namespace {

void append(const QString &path, const QString &text)
{
    const QByteArray record = text.toUtf8() + '\x1e';
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ssize_t n;
    do {
        n = ::write(fd, record.constData(), static_cast<size_t>(record.size()));
    } while (n < 0 && errno == EINTR);
    ::close(fd);
}

} // namespace

void Daemon::type(const QString &text)
{
    if (m_config.driverOrder) {
        const QString driver = chosenDriver();
        QJsonObject event{{QStringLiteral("event"), QStringLiteral("output")},
                          {QStringLiteral("driver"), driver},
                          {QStringLiteral("mode"), m_config.mode}};
        if (driver == QLatin1String("dotool")) {
            event.insert(QStringLiteral("layout"), m_config.dotoolLayout);
            event.insert(QStringLiteral("variant"), m_config.dotoolVariant);
        } else if (driver == QLatin1String("eitype")) {
            event.insert(QStringLiteral("layout"), m_config.eitypeLayout);
        }
        if (m_config.mode == QLatin1String("paste")) {
            event.insert(QStringLiteral("paste_keys"), m_config.pasteKeys);
            event.insert(QStringLiteral("restore_clipboard"), m_config.restoreClipboard);
        }
        DoubleLog::write(event);
        if (driver.isEmpty()) {
            say(QStringLiteral("no output driver worked; the text was dropped"));
            return;
        }
        if (driver == QLatin1String("clipboard") || driver == QLatin1String("xclip")) {
            const QString clipboard = qEnvironmentVariable("VOXTYPE_DOUBLE_CLIPBOARD");
            if (!clipboard.isEmpty())
                append(clipboard, text);
            return;
        }
    }
    // Keys first, so whoever watches the typed file knows the key events are sent.
    if (envFlag("VOXTYPE_DOUBLE_XTEST") && !qEnvironmentVariableIsEmpty("DISPLAY") && !text.isEmpty()) {
        QString error;
        const int typed = XTestTyping::type(text, error);
        QJsonObject event{{QStringLiteral("event"), QStringLiteral("xtest")},
                          {QStringLiteral("characters"), qMax(typed, 0)}};
        if (!error.isEmpty()) {
            say(error);
            event.insert(QStringLiteral("error"), error);
        }
        DoubleLog::write(event);
    }
    const QString path = qEnvironmentVariable("VOXTYPE_DOUBLE_TYPED");
    if (path.isEmpty()) {
        std::fprintf(stdout, "typed: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    append(path, text);
}
