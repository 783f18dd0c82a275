// Scrivel against a completion server that asks for a key, as the one Tarnik starts
// does: the key comes from the file named by TARNIK_LLAMA_KEY_FILE (its first line,
// read from at most 4 KiB), and without the right one the server refuses the
// request and the transcript is typed as heard.

#include "llamadouble.h"
#include "scrivelprocess.h"

#include <QFile>
#include <QTest>
#include <sys/stat.h>

class TestScrivelKey final : public QObject {
    Q_OBJECT

private slots:
    void key_data();
    void key();
};

namespace {

const QByteArray transcript = "so the meeting is at noon";
const QByteArray cleaned = "So the meeting is at noon.";

} // namespace

void TestScrivelKey::key_data()
{
    QTest::addColumn<QString>("file");   // what TARNIK_LLAMA_KEY_FILE names
    QTest::addColumn<bool>("accepted");

    QTest::newRow("the server's key file") << "server" << true;
    QTest::newRow("the key among spaces, a carriage return and more lines") << "padded" << true;
    QTest::newRow("the key before a long tail") << "tail" << true;
    QTest::newRow("no variable") << "unset" << false;
    QTest::newRow("an empty variable") << "empty" << false;
    QTest::newRow("a missing file") << "missing" << false;
    QTest::newRow("another key") << "other" << false;
    QTest::newRow("a first line longer than 4 KiB") << "long" << false;
    QTest::newRow("a directory") << "directory" << false;
    // Nothing writes into it: a reader that waited for a writer would hang the run.
    QTest::newRow("a named pipe") << "fifo" << false;
}

void TestScrivelKey::key()
{
    QFETCH(QString, file);
    QFETCH(bool, accepted);

    const ScrivelFolder folder(R"({"prompt":"<|im_start|>user\n{{TRANSCRIPT}}<|im_end|>\n","n_predict":64})");
    QVERIFY(folder.valid());
    LlamaDouble server(folder.path());
    QVERIFY(server.start({{QStringLiteral("content"), QString::fromUtf8(cleaned)}}));
    QFile serverKey(server.keyFile());
    QVERIFY(serverKey.open(QIODevice::ReadOnly));
    const QByteArray key = serverKey.readAll().trimmed();

    const QString given = folder.path() + QStringLiteral("/given-key");
    const auto write = [&given](const QByteArray &bytes) {
        QFile out(given);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(bytes), bytes.size());
    };
    QString named = given;
    if (file == "server")
        named = server.keyFile();
    else if (file == "padded")
        write("  " + key + " \r\nsecond line\n");
    else if (file == "tail")
        write(key + '\n' + QByteArray(64 * 1024, 'x'));
    else if (file == "other")
        write("x" + key.mid(1) + '\n');
    else if (file == "long")
        write(QByteArray(5000, 'a'));
    else if (file == "directory")
        named = folder.path();
    else if (file == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(given).constData(), 0600), 0);
    else if (file == "empty")
        named.clear();

    ScrivelProcess run;
    folder.configure(run, server.endpoint(), named);
    if (file == "unset")
        run.unsetEnvironment(QStringLiteral("TARNIK_LLAMA_KEY_FILE"));
    QVERIFY2(run.run(transcript, 20000), "scrivel did not end");

    QCOMPARE(run.out, accepted ? cleaned : transcript);
    QCOMPARE(run.exitCode, 0);
    const QList<QJsonObject> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).value(QStringLiteral("keyed")).toBool(), accepted);
    // The key never reaches what the engine logs.
    QVERIFY(!run.err.contains(key));
}

QTEST_GUILESS_MAIN(TestScrivelKey)
#include "tst_scrivelkey.moc"
