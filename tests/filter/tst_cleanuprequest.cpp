// The completion request's address and body, and which answers are accepted.

#include "cleanuprequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using Maybe = std::optional<QString>;
Q_DECLARE_METATYPE(Maybe)

class TestCleanupRequest final : public QObject {
    Q_OBJECT

private slots:
    void completionUrl_data();
    void completionUrl();
    void requestBody_data();
    void requestBody();
    void unusableTemplate_data();
    void unusableTemplate();
    void answerFromBody_data();
    void answerFromBody();
};

void TestCleanupRequest::completionUrl_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("url"); // empty: no request

    QTest::newRow("default") << CleanupRequest::defaultEndpoint << "http://127.0.0.1:11439/completion";
    QTest::newRow("host name") << "http://localhost:8080" << "http://localhost:8080/completion";
    QTest::newRow("upper-case scheme") << "HTTP://127.0.0.1:1" << "http://127.0.0.1:1/completion";
    QTest::newRow("IPv6 loopback") << "http://[::1]:5" << "http://[::1]:5/completion";
    QTest::newRow("trailing slash kept as given") << "http://127.0.0.1:9/" << "http://127.0.0.1:9//completion";
    QTest::newRow("credentials dropped") << "http://user:secret@127.0.0.1:1" << "http://127.0.0.1:1/completion";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("no scheme") << "127.0.0.1:11439" << "";
    QTest::newRow("other scheme") << "https://127.0.0.1:1" << "";
    QTest::newRow("file scheme") << "file:///tmp" << "";
    QTest::newRow("no host") << "http://" << "";
    QTest::newRow("port out of range") << "http://127.0.0.1:99999" << "";
    QTest::newRow("space in host") << "http://local host:1" << "";
    QTest::newRow("trailing space") << "http://127.0.0.1:1 " << "";
}

void TestCleanupRequest::completionUrl()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, url);

    const std::optional<QUrl> result = CleanupRequest::completionUrl(endpoint);
    if (url.isEmpty()) {
        QVERIFY2(!result, qPrintable(result ? result->toString() : QString()));
    } else {
        QVERIFY(result);
        QCOMPARE(result->toString(QUrl::FullyEncoded), url);
    }
}

void TestCleanupRequest::requestBody_data()
{
    QTest::addColumn<QByteArray>("templateFile");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QByteArray>("expected"); // JSON object; member order is not significant

    QTest::newRow("trailing line feeds become one")
        << QByteArray(R"({"prompt":"A{{TRANSCRIPT}}B"})") << "Hello.\n\n\n" << QByteArray(R"({"prompt":"AHello.\nB"})");
    QTest::newRow("line feed added") << QByteArray(R"({"prompt":"{{TRANSCRIPT}}"})") << "Hi"
                                     << QByteArray(R"({"prompt":"Hi\n"})");
    QTest::newRow("only line feeds are removed") << QByteArray(R"({"prompt":"{{TRANSCRIPT}}"})") << "Hi \r\n"
                                                 << QByteArray(R"({"prompt":"Hi \r\n"})");
    QTest::newRow("inner line feeds stay") << QByteArray(R"({"prompt":"{{TRANSCRIPT}}"})") << "a\n\nb\n"
                                           << QByteArray(R"({"prompt":"a\n\nb\n"})");
    QTest::newRow("placeholder twice") << QByteArray(R"({"prompt":"{{TRANSCRIPT}}|{{TRANSCRIPT}}"})") << "x"
                                       << QByteArray(R"({"prompt":"x\n|x\n"})");
    QTest::newRow("no pattern syntax") << QByteArray(R"({"prompt":"<{{TRANSCRIPT}}>"})") << "$1 \\1 {{TRANSCRIPT}}"
                                       << QByteArray(R"({"prompt":"<$1 \\1 {{TRANSCRIPT}}\n>"})");
    QTest::newRow("parameters sent unchanged")
        << QByteArray(R"({"n_predict":8,"prompt":"{{TRANSCRIPT}}","stop":["<|im_end|>"],"cache_prompt":true,"x":null})")
        << "t" << QByteArray(R"({"n_predict":8,"prompt":"t\n","stop":["<|im_end|>"],"cache_prompt":true,"x":null})");
    QTest::newRow("non-ASCII") << QByteArray(R"({"prompt":"« {{TRANSCRIPT}} »"})") << QStringLiteral("café 😀")
                               << QByteArray(R"({"prompt":"« café 😀\n »"})");
}

void TestCleanupRequest::requestBody()
{
    QFETCH(QByteArray, templateFile);
    QFETCH(QString, transcript);
    QFETCH(QByteArray, expected);

    const std::optional<QByteArray> body = CleanupRequest::requestBody(templateFile, transcript);
    QVERIFY(body);
    QJsonObject sent = QJsonDocument::fromJson(*body).object();
    const QJsonObject wanted = QJsonDocument::fromJson(expected).object();
    // The token limit added for the transcript has its own table (tst_answerbudget).
    if (!wanted.contains(QStringLiteral("n_predict")))
        sent.remove(QStringLiteral("n_predict"));
    QCOMPARE(sent, wanted);
}

void TestCleanupRequest::unusableTemplate_data()
{
    QTest::addColumn<QByteArray>("templateFile");

    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("prompt: {{TRANSCRIPT}}");
    QTest::newRow("top level is an array") << QByteArray(R"([{"prompt":"{{TRANSCRIPT}}"}])");
    QTest::newRow("top level is a string") << QByteArray(R"("{{TRANSCRIPT}}")");
    QTest::newRow("no prompt") << QByteArray(R"({"promt":"{{TRANSCRIPT}}"})");
    QTest::newRow("prompt not a string") << QByteArray(R"({"prompt":["{{TRANSCRIPT}}"]})");
    QTest::newRow("no placeholder") << QByteArray(R"({"prompt":"Clean this up."})");
    QTest::newRow("placeholder in other case") << QByteArray(R"({"prompt":"{{transcript}}"})");
    QTest::newRow("placeholder in another member") << QByteArray(R"({"prompt":"x","y":"{{TRANSCRIPT}}"})");
    QTest::newRow("trailing garbage") << QByteArray(R"({"prompt":"{{TRANSCRIPT}}"} x)");
    QTest::newRow("invalid UTF-8") << QByteArray("{\"prompt\":\"{{TRANSCRIPT}}\xff\"}");
}

void TestCleanupRequest::unusableTemplate()
{
    QFETCH(QByteArray, templateFile);
    QVERIFY(!CleanupRequest::requestBody(templateFile, QStringLiteral("hello")));
}

void TestCleanupRequest::answerFromBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Maybe>("answer");

    const Maybe refused;
    QTest::newRow("trimmed content") << QByteArray(R"({"content":"  Hi there.\n","stop_type":"eos","truncated":false})")
                                     << Maybe(u"Hi there."_qs);
    QTest::newRow("Unicode white space trimmed") << QByteArray(R"({"content":"\u3000Hi\u2028\u00a0"})") << Maybe(u"Hi"_qs);
    QTest::newRow("inner white space kept") << QByteArray(R"({"content":"a \n b"})") << Maybe(u"a \n b"_qs);
    QTest::newRow("blank content") << QByteArray(R"({"content":" \n "})") << Maybe(QString());
    QTest::newRow("stopped at limit") << QByteArray(R"({"content":"Hi","stop_type":"limit"})") << refused;
    QTest::newRow("truncated") << QByteArray(R"({"content":"Hi","truncated":true})") << refused;
    QTest::newRow("other stop types") << QByteArray(R"({"content":"Hi","stop_type":"word"})") << Maybe(u"Hi"_qs);
    QTest::newRow("stop type in other case") << QByteArray(R"({"content":"Hi","stop_type":"LIMIT"})") << Maybe(u"Hi"_qs);
    QTest::newRow("stop type not a string") << QByteArray(R"({"content":"Hi","stop_type":1})") << Maybe(u"Hi"_qs);
    QTest::newRow("truncated not a boolean") << QByteArray(R"({"content":"Hi","truncated":"true"})") << Maybe(u"Hi"_qs);
    QTest::newRow("truncated as a number") << QByteArray(R"({"content":"Hi","truncated":1})") << Maybe(u"Hi"_qs);
    QTest::newRow("no stop type or truncated") << QByteArray(R"({"content":"Hi"})") << Maybe(u"Hi"_qs);
    QTest::newRow("no content") << QByteArray(R"({"stop_type":"eos"})") << refused;
    QTest::newRow("content not a string") << QByteArray(R"({"content":42})") << refused;
    QTest::newRow("content null") << QByteArray(R"({"content":null})") << refused;
    QTest::newRow("empty body") << QByteArray() << refused;
    QTest::newRow("not JSON") << QByteArray("Hi") << refused;
    QTest::newRow("array") << QByteArray(R"([{"content":"Hi"}])") << refused;
    QTest::newRow("null") << QByteArray("null") << refused;
    QTest::newRow("trailing garbage") << QByteArray(R"({"content":"Hi"}{})") << refused;
    QTest::newRow("deeply nested") << QByteArray(R"({"content":"Hi","x":)") + QByteArray(100000, '[')
                                          + QByteArray(100000, ']') + "}"
                                   << refused;
    QTest::newRow("huge content") << QByteArray(R"({"content":")") + QByteArray(20000000, 'a') + "\"}"
                                  << Maybe(QString(20000000, u'a'));
}

void TestCleanupRequest::answerFromBody()
{
    QFETCH(QByteArray, body);
    QFETCH(Maybe, answer);
    QCOMPARE(CleanupRequest::answerFromBody(body), answer);
}

QTEST_GUILESS_MAIN(TestCleanupRequest)
#include "tst_cleanuprequest.moc"
