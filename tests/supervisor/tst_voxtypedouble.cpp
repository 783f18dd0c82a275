// The speech-engine double, which the supervisor's tests rely on: its command lines,
// its state file, toggles, the post-process command with its time limit, trim
// and fallback settings, and its typing into the focused X window.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include <X11/Xlib.h>

namespace {

const QString kDouble = QStringLiteral(TARNIK_DOUBLES_DIR "/voxtype");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QJsonObject> logEvents(const QString &path, const QString &name)
{
    QList<QJsonObject> events;
    for (const QByteArray &line : readAll(path).split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.value(QStringLiteral("event")).toString() == name)
            events.append(event);
    }
    return events;
}

QList<KeySym> keyboardMapping(Display *display)
{
    int min = 0, max = 0, width = 0;
    XDisplayKeycodes(display, &min, &max);
    KeySym *map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &width);
    QList<KeySym> keysyms;
    if (map) {
        keysyms = QList<KeySym>(map, map + (max - min + 1) * width);
        XFree(map);
    }
    return keysyms;
}

} // namespace

class TestVoxtypeDouble final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // `whisper` goes into the [whisper] table, `tail` (more tables) at the end.
    void writeConfig(const QString &command, int timeoutMs, bool trim, bool fallback,
                     const QString &whisper = QString(), const QString &tail = QString())
    {
        QFile file(path(QStringLiteral("config.toml")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QString escaped = command;
        escaped.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
        file.write(QStringLiteral("state_file = \"auto\"\n[whisper]\nmodel = \"%1\"\n%6\n[output.post_process]\n"
                                  "command = \"%2\"\ntimeout_ms = %3\ntrim = %4\nfallback_on_empty = %5\n%7\n")
                       .arg(path(QStringLiteral("whisper.bin")), escaped)
                       .arg(timeoutMs)
                       .arg(trim ? "true" : "false", fallback ? "true" : "false", whisper, tail)
                       .toUtf8());
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        environment.insert(QStringLiteral("VOXTYPE_DOUBLE_TRANSCRIPTS"), path(QStringLiteral("queue")));
        environment.insert(QStringLiteral("VOXTYPE_DOUBLE_TYPED"), path(QStringLiteral("typed")));
        environment.insert(QStringLiteral("TARNIK_TEST_VALUE"), QStringLiteral("from the engine's environment"));
        environment.remove(QStringLiteral("VOXTYPE_DOUBLE_XTEST"));  // typing on the display is opt-in
        return environment;
    }

    QString state() const { return QString::fromUtf8(readAll(path(QStringLiteral("run/voxtype/state")))).trimmed(); }

    bool waitForState(const QString &expected, int milliseconds = 10000) const
    {
        const QDeadlineTimer deadline(milliseconds);
        while (state() != expected) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    int toggle(QByteArray *errors = nullptr) const { return record(QStringLiteral("toggle"), errors); }

    int record(const QString &word, QByteArray *errors = nullptr) const
    {
        QProcess command;
        command.setProcessEnvironment(environment());
        command.start(kDouble, {QStringLiteral("--config"), path(QStringLiteral("config.toml")),
                                QStringLiteral("record"), word});
        if (!command.waitForFinished(10000))
            return -1;
        if (errors)
            *errors = command.readAllStandardError();
        return command.exitCode();
    }

    void startDaemon(QProcess &daemon, const QProcessEnvironment &environment)
    {
        daemon.setProcessEnvironment(environment);
        daemon.setProcessChannelMode(QProcess::ForwardedChannels);
        daemon.start(kDouble, {QStringLiteral("--config"), path(QStringLiteral("config.toml")), QStringLiteral("daemon")});
        QVERIFY(daemon.waitForStarted());
    }

    void queueTranscript(const QString &text)
    {
        QFile transcript(path(QStringLiteral("queue/001")));
        QVERIFY(transcript.open(QIODevice::WriteOnly));
        transcript.write(text.toUtf8());
    }

    // One recording from idle to idle: the transcript is typed by the time it ends.
    void dictateOnce()
    {
        QVERIFY(waitForState(QStringLiteral("idle")));
        QCOMPARE(toggle(), 0);
        QCOMPARE(toggle(), 0);
        QVERIFY(waitForState(QStringLiteral("idle")));
    }

    static void end(QProcess &daemon)
    {
        daemon.kill();
        daemon.waitForFinished(5000);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(path(QStringLiteral("run"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("queue"))));
        QFile model(path(QStringLiteral("whisper.bin")));
        QVERIFY(model.open(QIODevice::WriteOnly));
    }

    void dictation_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("trim");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<QByteArray>("typed");
        QTest::newRow("cleaned") << "exec tr a-z A-Z" << 10000 << true << true << QByteArray("HELLO THERE");
        QTest::newRow("untrimmed") << "cat >/dev/null; printf '  x  '" << 10000 << false << true
                                   << QByteArray("  x  ");
        QTest::newRow("empty output falls back") << "cat >/dev/null" << 10000 << true << true
                                                 << QByteArray("hello there");
        QTest::newRow("empty output without fallback") << "cat >/dev/null" << 10000 << true << false << QByteArray();
        QTest::newRow("over time") << "exec sleep 30" << 300 << true << true << QByteArray("hello there");
        QTest::newRow("failing command") << "cat >/dev/null; exit 3" << 10000 << true << true
                                         << QByteArray("hello there");
        QTest::newRow("engine environment") << "cat >/dev/null; printf %s \"$TARNIK_TEST_VALUE\"" << 10000 << true
                                            << true << QByteArray("from the engine's environment");
    }
    void dictation()
    {
        QFETCH(QString, command);
        QFETCH(int, timeoutMs);
        QFETCH(bool, trim);
        QFETCH(bool, fallback);
        QFETCH(QByteArray, typed);
        writeConfig(command, timeoutMs, trim, fallback);
        QFile transcript(path(QStringLiteral("queue/001")));
        QVERIFY(transcript.open(QIODevice::WriteOnly));
        transcript.write(" hello there\n");
        transcript.close();

        QProcess daemon;
        startDaemon(daemon, environment());
        QVERIFY(waitForState(QStringLiteral("idle")));
        QCOMPARE(toggle(), 0);
        QCOMPARE(state(), QStringLiteral("recording"));
        QCOMPARE(toggle(), 0);
        QVERIFY(state() == QLatin1String("transcribing") || state() == QLatin1String("outputting")
                || state() == QLatin1String("idle"));
        QVERIFY(waitForState(QStringLiteral("idle")));
        // An empty text types nothing at all.
        QCOMPARE(readAll(path(QStringLiteral("typed"))), typed.isEmpty() ? QByteArray() : typed + '\x1e');
        QVERIFY(!QFile::exists(path(QStringLiteral("queue/001"))));  // taken from the queue
        end(daemon);
    }

    // The record commands with the real engine's meaning: start only from idle, stop
    // only while recording, cancel drops the recording or whatever stage of the
    // transcription is running and types nothing; "outputting" while the text is typed.
    // Steps are record commands, or "wait:STATE" for the state file to say STATE.
    void recordCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("transcribeSeconds");
        QTest::addColumn<QString>("outputSeconds");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QString>("cancelledAt");  // the stage the log names, empty for none

        const QString cat = QStringLiteral("exec cat");
        QTest::newRow("start, then stop") << cat << "0.1" << "0" << QStringList{"start", "wait:recording", "stop",
                                                                                  "wait:idle"}
                                          << QByteArray("hello there") << "";
        QTest::newRow("stop while idle does nothing")
            << cat << "0.1" << "0" << QStringList{"stop", "wait:idle"} << QByteArray() << "";
        QTest::newRow("start while recording does nothing")
            << cat << "0.1" << "0"
            << QStringList{"start", "start", "wait:recording", "stop", "start", "wait:idle"}
            << QByteArray("hello there") << "";
        QTest::newRow("outputting while typing")
            << cat << "0.1" << "0.5" << QStringList{"start", "stop", "wait:outputting", "start", "wait:idle"}
            << QByteArray("hello there") << "";
        QTest::newRow("cancel while idle does nothing")
            << cat << "0.1" << "0" << QStringList{"cancel", "start", "stop", "wait:idle"}
            << QByteArray("hello there") << "";
        QTest::newRow("cancel while recording")
            << cat << "0.1" << "0" << QStringList{"start", "cancel", "wait:idle"} << QByteArray() << "";
        QTest::newRow("cancel while transcribing")
            << cat << "1" << "0" << QStringList{"start", "stop", "cancel", "wait:idle"} << QByteArray()
            << "transcribing";
        QTest::newRow("cancel while the post-process runs")
            << "sleep 1; exec cat" << "0" << "0" << QStringList{"start", "stop", "cancel", "wait:idle"}
            << QByteArray() << "post-process";
        QTest::newRow("cancel while outputting")
            << cat << "0" << "1" << QStringList{"start", "stop", "wait:outputting", "cancel", "wait:idle"}
            << QByteArray() << "outputting";
    }
    void recordCommands()
    {
        QFETCH(QString, command);
        QFETCH(QString, transcribeSeconds);
        QFETCH(QString, outputSeconds);
        QFETCH(QStringList, steps);
        QFETCH(QByteArray, typed);
        QFETCH(QString, cancelledAt);

        writeConfig(command, 10000, true, true);
        queueTranscript(QStringLiteral("hello there"));
        QProcessEnvironment engine = environment();
        engine.insert(QStringLiteral("VOXTYPE_DOUBLE_TRANSCRIBE_SECONDS"), transcribeSeconds);
        engine.insert(QStringLiteral("VOXTYPE_DOUBLE_OUTPUT_SECONDS"), outputSeconds);
        engine.insert(QStringLiteral("VOXTYPE_DOUBLE_LOG"), path(QStringLiteral("log")));
        QProcess daemon;
        startDaemon(daemon, engine);
        QVERIFY(waitForState(QStringLiteral("idle")));
        for (const QString &step : std::as_const(steps)) {
            if (step.startsWith(QLatin1String("wait:")))
                QVERIFY2(waitForState(step.mid(5)), qPrintable(step + " but the state is " + state()));
            else
                QCOMPARE(record(step), 0);  // a command that does not apply is not an error
        }
        // Nothing more comes later either, not even from a stage still running at the cancel.
        QTest::qWait(1500);
        QCOMPARE(state(), QStringLiteral("idle"));
        QCOMPARE(readAll(path(QStringLiteral("typed"))), typed);
        const QList<QJsonObject> cancelled = logEvents(path(QStringLiteral("log")), QStringLiteral("cancelled"));
        QCOMPARE(cancelled.size(), cancelledAt.isEmpty() ? 0 : 1);
        if (!cancelledAt.isEmpty())
            QCOMPARE(cancelled.constFirst().value(QStringLiteral("stage")).toString(), cancelledAt);
        end(daemon);
    }

    // The corrections of [text.replacements] as the engine applies them: whole words,
    // any case, "$$" for "$", before the post-process command (which here echoes what
    // it receives), over the whole set twice. The daemon logs the hint it read.
    void vocabulary_data()
    {
        QTest::addColumn<QString>("prompt");        // [whisper] initial_prompt, empty for none
        QTest::addColumn<QString>("replacements");  // the [text.replacements] table's lines
        QTest::addColumn<QString>("heard");
        QTest::addColumn<QString>("typed");
        const QString kube = QStringLiteral("\"cooper netties\" = \"Kubernetes\"\n\"cube netties\" = \"Kubernetes\"");
        QTest::newRow("heard form") << "Kubernetes, Jen Alvarez" << kube << "ask jen alvarez about cooper netties"
                                    << "ask jen alvarez about Kubernetes";
        QTest::newRow("any case") << "" << kube << "Cooper NETTIES and cube Netties" << "Kubernetes and Kubernetes";
        QTest::newRow("next to punctuation") << "" << kube << "(cooper netties), cooper netties." << "(Kubernetes), Kubernetes.";
        QTest::newRow("whole words only") << "" << "\"net\" = \"NET\"" << "netties net subnet net-work net"
                                          << "netties NET subnet NET-work NET";
        QTest::newRow("word characters beyond ascii") << "" << "\"na\" = \"NA\"" << "na naïve über_na na"
                                                      << "NA naïve über_na NA";
        QTest::newRow("dollar") << "" << "\"us dollars\" = \"US$$\"" << "paid in us dollars" << "paid in US$";
        QTest::newRow("key with quote and backslash") << "" << "\"o\\\"brien\" = \"O'Brien \\\\ Co\""
                                                      << "ask o\"brien" << "ask O'Brien \\ Co";
        QTest::newRow("unknown keys ignored") << "" << "\"cube cuddle\" = \"kubectl\"\n[text.unknown]\nx = 1"
                                              << "run cube cuddle" << "run kubectl";
        QTest::newRow("no table") << "Kubernetes" << "" << "cooper netties" << "cooper netties";
        // Why a spelling may not hold its own heard form: the second pass grows it.
        QTest::newRow("runs twice") << "" << "\"jen\" = \"Jen Alvarez\"" << "ask jen" << "ask Jen Alvarez Alvarez";
        QTest::newRow("hint written back") << "Kubernetes, Jen Alvarez" << "" << "{initial_prompt}"
                                           << "Kubernetes, Jen Alvarez";
    }
    void vocabulary()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, replacements);
        QFETCH(QString, heard);
        QFETCH(QString, typed);
        QString escapedPrompt = prompt;
        escapedPrompt.replace(QLatin1String("\""), QLatin1String("\\\""));
        writeConfig(QStringLiteral("exec cat"), 10000, true, false,
                    prompt.isEmpty() ? QString() : QStringLiteral("initial_prompt = \"%1\"").arg(escapedPrompt),
                    replacements.isEmpty() ? QString() : QStringLiteral("[text.replacements]\n") + replacements);
        queueTranscript(heard);
        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("VOXTYPE_DOUBLE_LOG"), path(QStringLiteral("log")));
        QProcess daemon;
        startDaemon(daemon, environment);
        dictateOnce();
        QCOMPARE(QString::fromUtf8(readAll(path(QStringLiteral("typed")))), typed + QChar(0x1e));

        const QList<QJsonObject> read = logEvents(path(QStringLiteral("log")), QStringLiteral("vocabulary"));
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first().value(QStringLiteral("initialPrompt")).toString(), prompt);
        const QList<QJsonObject> runs = logEvents(path(QStringLiteral("log")), QStringLiteral("typed"));
        QCOMPARE(runs.size(), 1);
        // The post-process command received the corrected text.
        QCOMPARE(runs.first().value(QStringLiteral("transcript")).toString(), typed);
        end(daemon);
    }

    // With a driver order, the first driver that works here "types" (and is logged);
    // the clipboard entries take the text instead of typing it; an empty order drops it.
    void driverOrder_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("working");  // VOXTYPE_DOUBLE_DRIVERS; "-" for unset
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("clipboard");
        QTest::newRow("first that works") << R"(["wtype", "dotool", "clipboard"])" << "dotool" << "dotool" << true << false;
        QTest::newRow("all work: the first") << R"(["eitype", "dotool"])" << "-" << "eitype" << true << false;
        QTest::newRow("none works: the clipboard") << R"(["wtype", "clipboard"])" << "" << "clipboard" << false << true;
        QTest::newRow("only xclip") << R"(["xclip"])" << "-" << "xclip" << false << true;
        QTest::newRow("empty order: nowhere") << "[]" << "-" << "" << false << false;
    }
    void driverOrder()
    {
        QFETCH(QString, order);
        QFETCH(QString, working);
        QFETCH(QString, driver);
        QFETCH(bool, typed);
        QFETCH(bool, clipboard);
        writeConfig(QStringLiteral("exec cat"), 10000, true, true, QString(),
                    QStringLiteral("[output]\ndriver_order = %1\ndotool_xkb_layout = \"de\"\n").arg(order));
        queueTranscript(QStringLiteral("grüße"));
        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("VOXTYPE_DOUBLE_LOG"), path(QStringLiteral("log")));
        environment.insert(QStringLiteral("VOXTYPE_DOUBLE_CLIPBOARD"), path(QStringLiteral("clipboard")));
        environment.remove(QStringLiteral("VOXTYPE_DOUBLE_DRIVERS"));
        if (working != QLatin1String("-"))
            environment.insert(QStringLiteral("VOXTYPE_DOUBLE_DRIVERS"), working);
        QProcess daemon;
        startDaemon(daemon, environment);
        dictateOnce();
        const QList<QJsonObject> outputs = logEvents(path(QStringLiteral("log")), QStringLiteral("output"));
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(outputs.first().value(QStringLiteral("driver")).toString(), driver);
        if (driver == QLatin1String("dotool"))
            QCOMPARE(outputs.first().value(QStringLiteral("layout")).toString(), QStringLiteral("de"));
        const QByteArray record = QStringLiteral("grüße").toUtf8() + '\x1e';
        QCOMPARE(readAll(path(QStringLiteral("typed"))), typed ? record : QByteArray());
        QCOMPARE(readAll(path(QStringLiteral("clipboard"))), clipboard ? record : QByteArray());
        end(daemon);
    }

    // A driver order the real engine could not read is refused at start.
    void unknownDriverRefused()
    {
        writeConfig(QStringLiteral("exec cat"), 10000, true, true, QString(),
                    QStringLiteral("[output]\ndriver_order = [\"xdotool\"]\n"));
        QProcess daemon;
        startDaemon(daemon, environment());
        QVERIFY(daemon.waitForFinished(10000));
        QCOMPARE(daemon.exitCode(), 1);
    }

    void silenceTypesNothing()
    {
        writeConfig(QStringLiteral("exec cat"), 10000, true, true);
        QProcess daemon;
        startDaemon(daemon, environment());
        QVERIFY(waitForState(QStringLiteral("idle")));
        QCOMPARE(toggle(), 0);
        QCOMPARE(toggle(), 0);
        QVERIFY(waitForState(QStringLiteral("idle")));
        QVERIFY(!QFile::exists(path(QStringLiteral("typed"))));
        end(daemon);
    }

    void commandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        const QByteArray good("state_file = \"auto\"\n");
        QTest::newRow("toggle without a daemon") << QStringList{"record", "toggle"} << good << 1
                                                 << QByteArray("no daemon is running");
        QTest::newRow("cancel without a daemon") << QStringList{"record", "cancel"} << good << 1
                                                 << QByteArray("no daemon is running");
        QTest::newRow("unparsable configuration") << QStringList{"daemon"} << QByteArray("engine = [\n") << 1
                                                  << QByteArray("cannot parse");
        QTest::newRow("unknown command") << QStringList{"record", "pause"} << good << 2 << QByteArray("usage");
        QTest::newRow("a correction twice") << QStringList{"daemon"}
                                            << QByteArray("[text.replacements]\n\"a b\" = \"A\"\n\"a b\" = \"B\"\n")
                                            << 1 << QByteArray("cannot parse");
        QTest::newRow("a correction that is no text") << QStringList{"daemon"}
                                                      << QByteArray("[text.replacements]\n\"a b\" = 1\n") << 1
                                                      << QByteArray("is not a string");
        QTest::newRow("a speech hint that is no text") << QStringList{"daemon"}
                                                       << QByteArray("[whisper]\ninitial_prompt = [\"a\"]\n") << 1
                                                       << QByteArray("is not a string");
    }
    void commandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, config);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        QFile file(path(QStringLiteral("config.toml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config);
        file.close();
        QProcess command;
        command.setProcessEnvironment(environment());
        command.start(kDouble, QStringList{QStringLiteral("--config"), path(QStringLiteral("config.toml"))} + arguments);
        QVERIFY(command.waitForFinished(10000));
        QCOMPARE(command.exitCode(), exitCode);
        QVERIFY2(command.readAllStandardError().contains(message), message.constData());
    }

    void xtestTyping_data()
    {
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("received");
        const QString shifted = QStringLiteral("Hello, World! 42? (a_b) \"q\" <x> {~} |#$%^&*+:@");
        QTest::newRow("letters, digits and shifted punctuation") << "1" << shifted << shifted;
        QTest::newRow("several lines") << "1" << "first line\nsecond line\n\nlast" << "first line\nsecond line\n\nlast";
        QTest::newRow("outside the keymap") << "1" << QStringLiteral("Café — it’s über, ça va ½")
                                            << QStringLiteral("Café — it’s über, ça va ½");
        QTest::newRow("switched off") << "0" << "not for the screen" << QString();
    }
    void xtestTyping()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Typing through XTEST needs an X display; set DISPLAY (scripts/test starts one).");
        QFETCH(QString, enabled);
        QFETCH(QString, text);
        QFETCH(QString, received);
        writeConfig(QStringLiteral("exec cat"), 10000, true, true);
        queueTranscript(text);

        QPlainTextEdit edit;
        edit.resize(600, 200);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        // No window manager hands out the focus under Xvfb, so take it.
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11);
        XSetInputFocus(x11->display(), static_cast<Window>(edit.winId()), RevertToParent, CurrentTime);
        XSync(x11->display(), False);
        QTRY_VERIFY_WITH_TIMEOUT(edit.hasFocus(), 10000);
        const QList<KeySym> keymapBefore = keyboardMapping(x11->display());

        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("VOXTYPE_DOUBLE_XTEST"), enabled);
        environment.insert(QStringLiteral("VOXTYPE_DOUBLE_LOG"), path(QStringLiteral("log")));
        QProcess daemon;
        startDaemon(daemon, environment);
        dictateOnce();
        const QList<QJsonObject> events = logEvents(path(QStringLiteral("log")), QStringLiteral("xtest"));
        if (received.isEmpty()) {
            QVERIFY(events.isEmpty());
            QTest::qWait(300);
        } else {
            QCOMPARE(events.size(), 1);
            QCOMPARE(events.first().value(QStringLiteral("characters")).toInt(), int(text.toUcs4().size()));
            QVERIFY(!events.first().contains(QStringLiteral("error")));
        }
        QTRY_COMPARE_WITH_TIMEOUT(edit.toPlainText(), received, 10000);
        QCOMPARE(readAll(path(QStringLiteral("typed"))), text.toUtf8() + '\x1e');
        // Keycodes borrowed for characters outside the keymap are given back.
        QCOMPARE(keyboardMapping(x11->display()), keymapBefore);
        end(daemon);
    }

    void xtestWithoutDisplay()
    {
        writeConfig(QStringLiteral("exec cat"), 10000, true, true);
        queueTranscript(QStringLiteral("still written down"));
        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("VOXTYPE_DOUBLE_XTEST"), QStringLiteral("1"));
        environment.insert(QStringLiteral("VOXTYPE_DOUBLE_LOG"), path(QStringLiteral("log")));
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":64999"));  // no such display
        QProcess daemon;
        daemon.setProcessEnvironment(environment);
        daemon.start(kDouble, {QStringLiteral("--config"), path(QStringLiteral("config.toml")), QStringLiteral("daemon")});
        QVERIFY(daemon.waitForStarted());
        dictateOnce();
        QCOMPARE(readAll(path(QStringLiteral("typed"))), QByteArray("still written down\x1e"));
        const QList<QJsonObject> events = logEvents(path(QStringLiteral("log")), QStringLiteral("xtest"));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().value(QStringLiteral("characters")).toInt(), 0);
        end(daemon);
        const QByteArray errors = daemon.readAllStandardError();
        QVERIFY2(errors.contains("voxtype: cannot open the X display \":64999\""), errors.constData());
        QCOMPARE(errors.count("voxtype: "), 1);
    }

    void terminateSignal_data()
    {
        QTest::addColumn<bool>("ignore");
        QTest::newRow("ends") << false;
        QTest::newRow("ignored") << true;
    }
    void terminateSignal()
    {
        QFETCH(bool, ignore);
        writeConfig(QStringLiteral("exec cat"), 10000, true, true);
        QProcessEnvironment environment = this->environment();
        if (ignore)
            environment.insert(QStringLiteral("VOXTYPE_DOUBLE_IGNORE_TERM"), QStringLiteral("1"));
        QProcess daemon;
        startDaemon(daemon, environment);
        QVERIFY(waitForState(QStringLiteral("idle")));
        ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
        const bool ended = daemon.waitForFinished(ignore ? 500 : 5000);
        QCOMPARE(ended, !ignore);
        if (!ignore) {
            QCOMPARE(daemon.exitStatus(), QProcess::NormalExit);
            QCOMPARE(daemon.exitCode(), 0);
        }
        end(daemon);
    }
};

int main(int argc, char **argv)
{
    // Without a display the xcb plugin cannot start; the typing test then skips itself.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestVoxtypeDouble test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_voxtypedouble.moc"
