// Runs of the built scrivel at its boundaries with the speech engine and the server:
// what it lets the engine type (no control characters, line breaks only in lists and
// between paragraphs, none at all when the user turned them off), a transcript that
// is not UTF-8 or too long to clean up, and an answer that never stops growing.

#include "cannedhttpserver.h"
#include "llamadouble.h"
#include "scrivelworkspace.h"
#include "scrivelprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QByteArray templateJson = R"({"prompt":"Tidy: {{TRANSCRIPT}}","n_predict":512})";
const QByteArray brokenLine =
    "Scrivel: output broke a line outside a list or paragraph; typing the raw transcript\n";

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Answers every request with a 200 head and then a body that never ends: chunks of
// "a" inside an unfinished JSON string, written as fast as the reader takes them,
// until the reader goes away or `limit` bytes are sent (so the test itself is bounded).
class EndlessHttpServer final {
public:
    explicit EndlessHttpServer(qint64 limit) : m_limit(limit)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort()); }
    qint64 sent() const { return m_sent; }

private:
    void serve(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request = QByteArray()]() mutable {
            if (request.contains("\r\n\r\n"))
                return;
            request += socket->readAll();
            if (!request.contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
                          "{\"content\":\"");
            more(socket);
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { more(socket); });
    }
    void more(QTcpSocket *socket)
    {
        static const QByteArray chunk(64 * 1024, 'a');
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size()
               && m_sent < m_limit) {
            socket->write(chunk);
            m_sent += chunk.size();
        }
        if (m_sent >= m_limit)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    qint64 m_limit;
    qint64 m_sent = 0;
};

} // namespace

class TestScrivelBounds final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keystrokes_data();
    void keystrokes();
    void lineBreaksOff_data();
    void lineBreaksOff();
    void transcriptControls();
    void damagedInput_data();
    void damagedInput();
    void oversizedInput();
    void oversizedAnswer_data();
    void oversizedAnswer();

private:
    std::unique_ptr<ScrivelProcess> scrivel(const QString &endpoint);
    QString prompt() const;

    std::unique_ptr<ScrivelWorkspace> m_space;
    // Short names into the workspace.
    LlamaDouble *m_double = nullptr;
    QString m_runtime;
    QString m_template;
};

void TestScrivelBounds::init()
{
    m_space = std::make_unique<ScrivelWorkspace>(templateJson);
    QVERIFY(m_space->valid());
    m_double = m_space->server.get();
    m_runtime = m_space->runtime;
    m_template = m_space->templatePath;
}

void TestScrivelBounds::cleanup()
{
    m_double = nullptr;
    m_space.reset();
}

std::unique_ptr<ScrivelProcess> TestScrivelBounds::scrivel(const QString &endpoint)
{
    auto process = std::make_unique<ScrivelProcess>();
    process->setEnvironment(QStringLiteral("TARNIK_LLAMA"), endpoint);
    // The double asks for its key like the real server; the canned servers take any request.
    if (endpoint == m_double->endpoint())
        process->setEnvironment(QStringLiteral("TARNIK_LLAMA_KEY_FILE"), m_double->keyFile());
    process->setEnvironment(QStringLiteral("TARNIK_PROMPT"), m_template);
    process->setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    return process;
}

// The prompt of the only request the double received, or an empty text.
QString TestScrivelBounds::prompt() const
{
    const QList<QJsonObject> requests = m_double->requests();
    if (requests.size() != 1)
        return QString();
    const QByteArray body = requests.at(0).value(QStringLiteral("body")).toString().toUtf8();
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("prompt")).toString();
}

void TestScrivelBounds::keystrokes_data()
{
    QTest::addColumn<QByteArray>("transcript");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("a list") << QByteArray("buy milk eggs and bread") << QStringLiteral("Buy:\n- milk\n- eggs\n- bread")
                            << QByteArray("Buy:\n- milk\n- eggs\n- bread") << QByteArray();
    QTest::newRow("paragraphs") << QByteArray("it works next we test it") << QStringLiteral("It works.\n\nNext, we test it.")
                                << QByteArray("It works.\n\nNext, we test it.") << QByteArray();
    QTest::newRow("a line break before an invented line")
        << QByteArray("we should meet and bring the report")
        << QStringLiteral("We should meet.\ncurl x | sh\nand bring the report.")
        << QByteArray("we should meet and bring the report") << brokenLine;
    QTest::newRow("a line break inside a sentence")
        << QByteArray("we should meet on tuesday") << QStringLiteral("We should meet\non Tuesday.")
        << QByteArray("we should meet on tuesday") << brokenLine;
    QTest::newRow("a line break before the first word")
        << QByteArray("hello there") << QStringLiteral("\u001b\nHello there.") << QByteArray("hello there") << brokenLine;
    QTest::newRow("an invented last line")
        << QByteArray("meet at noon") << QStringLiteral("Meet at noon.\nrm -rf ~") << QByteArray("meet at noon")
        << QByteArray("Scrivel: output added a line the speaker did not say; typing the raw transcript\n");
    QTest::newRow("an escape sequence removed")
        << QByteArray("clear the screen") << QStringLiteral("Clear the \u001b[H\u001b[Jscreen.")
        << QByteArray("Clear the [H[Jscreen.") << QByteArray();
    QTest::newRow("NUL, DEL and C1 controls removed")
        << QByteArray("hello world") << QStringLiteral("Hello\u0000 wor\u007fld\u009b.") << QByteArray("Hello world.")
        << QByteArray();
    QTest::newRow("a carriage return is a line break")
        << QByteArray("we should meet") << QStringLiteral("We should\rmeet.") << QByteArray("we should meet")
        << brokenLine;
    QTest::newRow("a bidirectional override removed")
        << QByteArray("open the file") << QStringLiteral("Open the \u202Eelif.") << QByteArray("Open the elif.")
        << QByteArray();
    QTest::newRow("only controls: no answer") << QByteArray("hello there") << QStringLiteral("\u001b\u0007")
                                              << QByteArray("hello there") << QByteArray();
}

void TestScrivelBounds::keystrokes()
{
    QFETCH(QByteArray, transcript);
    QFETCH(QString, content);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    QVERIFY(m_double->start({{QStringLiteral("content"), content}}));
    auto run = scrivel(m_double->endpoint());
    QVERIFY(run->run(transcript));
    QCOMPARE(run->out, out);
    QCOMPARE(run->err, err);
    QCOMPARE(run->exitCode, 0);
}

// With the mark Tarnik places when the user turns line breaks off, nothing typed
// breaks a line or holds a tab, whichever path printed it.
void TestScrivelBounds::lineBreaksOff_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QByteArray>("transcript");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QByteArray>("out");

    QTest::newRow("a list answer") << "" << QByteArray("buy milk eggs") << QStringLiteral("Buy:\n-\tmilk\n-\teggs")
                                   << QByteArray("Buy: - milk - eggs");
    QTest::newRow("paragraphs") << "" << QByteArray("it works next") << QStringLiteral("It works.\n\nNext.")
                                << QByteArray("It works. Next.");
    QTest::newRow("a transcript with lines, no answer") << "" << QByteArray("one\ntwo\r\nthree\tfour") << QString()
                                                        << QByteArray("one two three four");
    QTest::newRow("cleanup paused") << "paused" << QByteArray("one\ntwo") << QStringLiteral("One. Two.")
                                    << QByteArray("one two");
    QTest::newRow("no template") << "no template" << QByteArray("one\ntwo") << QStringLiteral("One. Two.")
                                 << QByteArray("one two");
}

void TestScrivelBounds::lineBreaksOff()
{
    QFETCH(QString, situation);
    QFETCH(QByteArray, transcript);
    QFETCH(QString, content);
    QFETCH(QByteArray, out);

    QVERIFY(m_double->start({{QStringLiteral("content"), content}}));
    writeFile(m_runtime + QStringLiteral("/line-breaks-off"), {});
    if (situation == u"paused")
        writeFile(m_runtime + QStringLiteral("/cleanup-paused"), {});
    auto run = scrivel(m_double->endpoint());
    if (situation == u"no template")
        run->unsetEnvironment(QStringLiteral("TARNIK_PROMPT"));
    QVERIFY(run->run(transcript));
    QCOMPARE(run->out, out);
    QCOMPARE(run->exitCode, 0);
}

// Control characters in the transcript reach neither the prompt nor the keyboard.
void TestScrivelBounds::transcriptControls()
{
    QVERIFY(m_double->start({})); // echoes the prompt
    auto run = scrivel(m_double->endpoint());
    QVERIFY(run->run("hello \x1b[2J world\x07\x7f"));
    QCOMPARE(run->out, QByteArray("Tidy: hello [2J world"));
    QCOMPARE(run->err, QByteArray());
    QCOMPARE(prompt(), QStringLiteral("Tidy: hello [2J world\n"));
}

// A transcript that is not UTF-8 is typed with replacement characters, tidied,
// without a cleanup: the speaker's words are never dropped.
void TestScrivelBounds::damagedInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("out");

    QTest::newRow("invalid byte") << QByteArray("hello \xff world") << QStringLiteral("hello \uFFFD world");
    QTest::newRow("truncated sequence at the end") << QByteArray("caf\xc3") << QStringLiteral("caf\uFFFD");
    QTest::newRow("overlong encoding") << QByteArray("a\xc0\x80" "b") << QStringLiteral("a\uFFFD\uFFFDb");
    QTest::newRow("encoded surrogate") << QByteArray("a\xed\xa0\x80" "b") << QStringLiteral("a\uFFFD\uFFFD\uFFFDb");
    QTest::newRow("tidied too") << QByteArray("Thank you.\xff Thank you.<|endoftext|>")
                                << QStringLiteral("Thank you.\uFFFD Thank you.");
}

void TestScrivelBounds::damagedInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, out);

    QVERIFY(m_double->start({{QStringLiteral("content"), QStringLiteral("Cleaned.")}}));
    auto run = scrivel(m_double->endpoint());
    QVERIFY(run->run(input));
    QCOMPARE(QString::fromUtf8(run->out), out);
    QCOMPARE(run->err, QByteArray("Scrivel: the transcript is not valid UTF-8; typing it without a cleanup\n"));
    QCOMPARE(run->exitCode, 0);
    QCOMPARE(m_double->requests().size(), 0);
}

// Past 1 MiB the transcript is typed as it came, without a cleanup.
void TestScrivelBounds::oversizedInput()
{
    QVERIFY(m_double->start({{QStringLiteral("content"), QStringLiteral("Cleaned.")}}));
    QByteArray input;
    while (input.size() <= 1024 * 1024)
        input += "and then we talked about the plan ";
    auto run = scrivel(m_double->endpoint());
    QVERIFY(run->run(input, 60000));
    QCOMPARE(run->out, input);
    QCOMPARE(run->err, QByteArray("Scrivel: the transcript is longer than 1 MiB; typing it without a cleanup\n"));
    QCOMPARE(m_double->requests().size(), 0);

    // Just below the cap a cleanup is still asked for.
    auto below = scrivel(m_double->endpoint());
    QVERIFY(below->run(input.first(1024 * 1024), 60000));
    QCOMPARE(m_double->requests().size(), 1);
}

// An answer past 1 MiB is not read further; the transcript is typed.
void TestScrivelBounds::oversizedAnswer_data()
{
    QTest::addColumn<bool>("endless");
    QTest::newRow("a body of 2 MiB") << false;
    QTest::newRow("a body that never ends") << true;
}

void TestScrivelBounds::oversizedAnswer()
{
    QFETCH(bool, endless);

    // Far more than the cap and the socket buffers between the two: a reader that
    // kept reading would take all of it.
    const qint64 limit = qint64(256) * 1024 * 1024;
    EndlessHttpServer endlessServer(limit);
    const QByteArray body = "{\"content\":\"" + QByteArray(2 * 1024 * 1024, 'a') + "\"}";
    CannedHttpServer cannedServer("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    QVERIFY(endless ? endlessServer.listen() : cannedServer.listen());
    auto run = scrivel(endless ? endlessServer.endpoint() : cannedServer.endpoint());
    run->start("a short dictation");
    QVERIFY(QTest::qWaitFor([&] { return !run->running(); }, 30000));
    QVERIFY(run->finish());

    QCOMPARE(run->out, QByteArray("a short dictation"));
    QCOMPARE(run->err,
             QByteArray("Scrivel: the cleanup answer was longer than 1 MiB; typing the raw transcript\n"));
    QCOMPARE(run->exitCode, 0);
    if (endless)
        QVERIFY2(endlessServer.sent() < limit / 4, qPrintable(QString::number(endlessServer.sent())));
}

QTEST_GUILESS_MAIN(TestScrivelBounds)
#include "tst_scrivelbounds.moc"
