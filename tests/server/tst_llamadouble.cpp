// The completion-server double keeps the contract the store and the filter rely
// on: its command line, its loading and health answers, /props, /completion and
// its signal handling, the key it asks for when given a key file, and the event log
// tests read.

#include "serverdouble.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

class TestLlamaDouble final : public QObject {
    Q_OBJECT
private slots:
    void refusesOtherCommandLines_data();
    void refusesOtherCommandLines();
    void answers503WhileLoadingThen200();
    void props_data();
    void props();
    void completion_data();
    void completion();
    void otherPaths();
    void asksTheKey_data();
    void asksTheKey();
    void refusesAMissingKeyFile();
    void signalTermEndsCleanly();
    void ignoredTermIsLogged();
    void exitsWhenTold();
    void cleanupTestCase();
};

void TestLlamaDouble::refusesOtherCommandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named");
    const QStringList good = ServerDouble::arguments(QStringLiteral("/m.gguf"), 1);
    QStringList unknown = good;
    unknown.insert(2, QStringLiteral("--verbose"));
    QStringList swapped = good;
    swapped.swapItemsAt(2, 4);
    QStringList badPort = good;
    badPort.last() = QStringLiteral("port");
    QTest::newRow("unknown option") << unknown << "--verbose";
    QTest::newRow("other order") << swapped << "--ctx-size";
    QTest::newRow("missing value") << good.mid(0, 19) << "--port";
    QTest::newRow("extra argument") << (good + QStringList{QStringLiteral("--jinja")}) << "--jinja";
    QTest::newRow("bad port") << badPort << "port";
    QTest::newRow("none") << QStringList() << "--model";
    QTest::newRow("key file option without its file")
        << (good + QStringList{QStringLiteral("--api-key-file")}) << "--api-key-file";
    QTest::newRow("argument after the key file")
        << (ServerDouble::arguments(QStringLiteral("/m.gguf"), 1, QStringLiteral("/k")) + QStringList{QStringLiteral("-v")})
        << "-v";
}

void TestLlamaDouble::refusesOtherCommandLines()
{
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    ServerDouble server;
    QProcess &process = server.start(args);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardError(), QByteArray("error: invalid argument: " + named.toUtf8() + '\n'));
}

void TestLlamaDouble::answers503WhileLoadingThen200()
{
    ServerDouble server;
    server.setControl({{"loadSeconds", 1.5}});
    server.start();
    QVERIFY(server.waitForPort());
    for (const char *path : {"/health", "/props"}) {
        const auto loading = ServerDouble::get(server.url() + path);
        QCOMPARE(loading.status, 503);
        QCOMPARE(loading.body, QByteArray(R"({"error":{"message":"Loading model","type":"unavailable_error","code":503}})"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(ServerDouble::get(server.url() + "/health").status, std::optional<int>(200), 10000);
    QCOMPARE(ServerDouble::get(server.url() + "/health").body, QByteArray(R"({"status":"ok"})"));

    server.setControl({{"healthStatus", 500}});
    QCOMPARE(ServerDouble::get(server.url() + "/health").status, 500);
}

void TestLlamaDouble::props_data()
{
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<QJsonValue>("modelPath");   // Undefined: no member
    QTest::newRow("the argument as given") << QJsonObject() << QJsonValue("models/relative.gguf");
    QTest::newRow("omitted") << QJsonObject{{"omitModelPath", true}} << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("a number") << QJsonObject{{"modelPath", 7}} << QJsonValue(7);
    QTest::newRow("another text") << QJsonObject{{"modelPath", "/other.gguf"}} << QJsonValue("/other.gguf");
}

void TestLlamaDouble::props()
{
    QFETCH(QJsonObject, control);
    QFETCH(QJsonValue, modelPath);
    ServerDouble server;
    server.setControl(control);
    server.start(ServerDouble::arguments(QStringLiteral("models/relative.gguf"), server.port()));
    QVERIFY(server.waitForPort());
    const auto answer = ServerDouble::get(server.url() + "/props");
    QCOMPARE(answer.status, 200);
    const QJsonObject props = QJsonDocument::fromJson(answer.body).object();
    QCOMPARE(props.value("model_path"), modelPath);
    QCOMPARE(props.value("total_slots"), QJsonValue(1));
}

void TestLlamaDouble::completion_data()
{
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("expected");   // members the answer must have

    const QByteArray chat = QJsonDocument(QJsonObject{
        {"prompt", "<|im_start|>system\nTidy.<|im_end|>\n<|im_start|>user\nfirst<|im_end|>\n"
                   "<|im_start|>user\nhello there<|im_end|>\n<|im_start|>assistant\n"},
        {"n_predict", 256}}).toJson();
    QTest::newRow("echoes the last user turn")
        << QJsonObject() << chat << 200
        << QJsonObject{{"content", "hello there"}, {"stop_type", "eos"}, {"truncated", false}};
    QTest::newRow("echoes a plain prompt")
        << QJsonObject() << QByteArray(R"({"prompt":"just words"})") << 200
        << QJsonObject{{"content", "just words"}};
    QTest::newRow("fixed content and stop")
        << QJsonObject{{"content", "Fixed."}, {"stopType", "limit"}, {"truncated", true}} << chat << 200
        << QJsonObject{{"content", "Fixed."}, {"stop_type", "limit"}, {"truncated", true}};
    QTest::newRow("delayed") << QJsonObject{{"delayMs", 300}} << chat << 200
                             << QJsonObject{{"content", "hello there"}};
    QTest::newRow("told to fail") << QJsonObject{{"status", 500}} << chat << 500 << QJsonObject();
    QTest::newRow("not an object") << QJsonObject() << QByteArray("[1]") << 400 << QJsonObject();
    QTest::newRow("not JSON") << QJsonObject() << QByteArray("hello") << 400 << QJsonObject();
}

void TestLlamaDouble::completion()
{
    QFETCH(QJsonObject, control);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QJsonObject, expected);
    ServerDouble server;
    server.setControl(control);
    server.start();
    QVERIFY(server.waitForPort());
    const auto answer = ServerDouble::post(server.url() + "/completion", body);
    QCOMPARE(answer.status, status);
    const QJsonObject object = QJsonDocument::fromJson(answer.body).object();
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(object.value(it.key()), it.value());
    if (status == 200)
        QCOMPARE(object.value("model"), QJsonValue("/models/cleanup.gguf"));

    const QList<QJsonObject> requests = server.events("request");
    QCOMPARE(requests.last().value("method"), QJsonValue("POST"));
    QCOMPARE(requests.last().value("path"), QJsonValue("/completion"));
    QCOMPARE(requests.last().value("body").toString().toUtf8(), body);
}

void TestLlamaDouble::otherPaths()
{
    ServerDouble server;
    server.start();
    QVERIFY(server.waitForPort());
    QCOMPARE(ServerDouble::get(server.url() + "/").status, 404);
    QCOMPARE(ServerDouble::get(server.url() + "/slots").status, 501);
    QCOMPARE(ServerDouble::get(server.url() + "/metrics").status, 404);

    // Requests that are never answered, or answered a byte a second, hold their
    // connections and nothing else.
    server.setControl({{"neverAnswer", true}});
    QCOMPARE(ServerDouble::post(server.url() + "/completion", R"({"prompt":"x"})", 700).status, std::nullopt);
    server.setControl({{"trickle", true}});
    QCOMPARE(ServerDouble::post(server.url() + "/completion", R"({"prompt":"x"})", 1500).status, std::nullopt);
    QCOMPARE(ServerDouble::get(server.url() + "/health").status, 200);
}

void TestLlamaDouble::asksTheKey_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("header");   // empty: none
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("status");
    const QByteArray key = "k3y";
    const QByteArray bearer = "Bearer " + key;
    QTest::newRow("health is open") << QByteArray("GET") << "/health" << QByteArray() << QByteArray() << 200;
    QTest::newRow("props without a key") << QByteArray("GET") << "/props" << QByteArray() << QByteArray() << 401;
    QTest::newRow("props with another key")
        << QByteArray("GET") << "/props" << QByteArray("Authorization") << QByteArray("Bearer other") << 401;
    QTest::newRow("props with the key, not as a bearer")
        << QByteArray("GET") << "/props" << QByteArray("Authorization") << key << 401;
    QTest::newRow("props with the key")
        << QByteArray("GET") << "/props" << QByteArray("Authorization") << bearer << 200;
    QTest::newRow("props with the second key of the file")
        << QByteArray("GET") << "/props" << QByteArray("Authorization") << QByteArray("Bearer second") << 200;
    QTest::newRow("props with the key as X-Api-Key")
        << QByteArray("GET") << "/props" << QByteArray("X-Api-Key") << key << 200;
    QTest::newRow("completion without a key")
        << QByteArray("POST") << "/completion" << QByteArray() << QByteArray() << 401;
    QTest::newRow("completion with the key")
        << QByteArray("POST") << "/completion" << QByteArray("Authorization") << bearer << 200;
    QTest::newRow("an unknown path without a key")
        << QByteArray("GET") << "/metrics" << QByteArray() << QByteArray() << 401;
}

// Started with "--api-key-file" the double refuses, like the real server, every
// request but the open ones that lacks one of the file's keys, with a JSON error.
void TestLlamaDouble::asksTheKey()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, value);
    QFETCH(int, status);
    ServerDouble server;
    server.writeKey("k3y\n\nsecond");
    server.start(ServerDouble::arguments(QStringLiteral("/m.gguf"), server.port(), server.keyPath()));
    QVERIFY(server.waitForPort());
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (!header.isEmpty())
        headers.append({header, value});
    const QByteArray body = method == "POST" ? QByteArray(R"({"prompt":"x"})") : QByteArray();
    const auto answer = ServerDouble::send(method, server.url() + path, headers, body);
    QCOMPARE(answer.status, status);
    if (status == 401)
        QCOMPARE(answer.body,
                 QByteArray(R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})"));
    QCOMPARE(server.events("request").last().value("keyed").toBool(), !header.isEmpty() && status == 200);
}

void TestLlamaDouble::refusesAMissingKeyFile()
{
    ServerDouble server;
    QProcess &process =
        server.start(ServerDouble::arguments(QStringLiteral("/m.gguf"), server.port(), server.keyPath()));
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardError().startsWith("error: failed to open file"));
}

void TestLlamaDouble::signalTermEndsCleanly()
{
    ServerDouble server;
    QProcess &process = server.start();
    QVERIFY(server.waitForPort());
    const QList<QJsonObject> starts = server.events("start");
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts.first().value("pid").toInteger(), process.processId());
    QCOMPARE(starts.first().value("args").toArray().toVariantList().size(), 20);
    QCOMPARE(starts.first().value("args").toArray().at(19), QJsonValue(QString::number(server.port())));

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(server.events("term").size(), 1);
}

void TestLlamaDouble::ignoredTermIsLogged()
{
    ServerDouble server;
    server.setControl({{"ignoreTerm", true}});
    QProcess &process = server.start();
    QVERIFY(server.waitForPort());
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(server.events("term").size(), 1, 5000);
    QVERIFY(!process.waitForFinished(500));
    QCOMPARE(ServerDouble::get(server.url() + "/health").status, 200);
}

void TestLlamaDouble::exitsWhenTold()
{
    ServerDouble server;
    server.setControl({{"exitAfterSeconds", 0.5}, {"loadSeconds", 60}});
    QProcess &process = server.start();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
}

void TestLlamaDouble::cleanupTestCase()
{
    QCOMPARE(ServerDouble::survivors(), QList<pid_t>());
}

QTEST_GUILESS_MAIN(TestLlamaDouble)
#include "tst_llamadouble.moc"
