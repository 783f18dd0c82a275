// Scrivel's time budget against a completion server that generates slowly: an
// answer slower than the transcript's budget is dropped for the transcript, with a
// line on standard error; one within it is used. The request asks for no more
// tokens than the transcript needs. Outcomes only: the machine's timing is noisy,
// so every slow answer is far from its budget on one side or the other.

#include "llamadouble.h"
#include "scrivelprocess.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

class TestScrivelBudget final : public QObject {
    Q_OBJECT

private slots:
    void budget_data();
    void budget();
};

namespace {

const QByteArray transcript = "so the meeting is at noon and we will bring the slides";  // 54 bytes: 14 tokens
const QByteArray answer = "So the meeting is at noon, and we will bring the slides.";   // 12 words

} // namespace

void TestScrivelBudget::budget_data()
{
    QTest::addColumn<QString>("speed");       // TARNIK_CLEANUP_SPEED; empty: unset
    QTest::addColumn<int>("tokenDelayMs");    // the double's time per word of the answer
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    const QByteArray raw = transcript;
    // Measured fast: the 5-second floor. The double takes 60 s, longer than the old
    // 56-second wait, so only the budget ends this run within the test's 40 s.
    QTest::newRow("fast model answers at once") << "100 1000" << 0 << answer << QByteArray();
    QTest::newRow("far slower than measured: floor")
        << "100 1000" << 5000 << raw << QByteArray("Scrivel: no answer within 5.0 s; typing the raw transcript\n");
    // Measured at 2 and 10 tokens/s: (30/10 + 14/2) * 2 + 1 = 21 s, well past the floor;
    // the double answers in 6 s.
    QTest::newRow("slow model within its measured budget") << "2 10" << 500 << answer << QByteArray();
    // No usable measurement: the slow model assumed, (30/20 + 14/4) * 2 + 1 = 11 s.
    QTest::newRow("no measurement, answer within the assumed budget") << "" << 250 << answer << QByteArray();
    QTest::newRow("unreadable measurement, far too slow")
        << "0 0" << 5000 << raw << QByteArray("Scrivel: no answer within 11.0 s; typing the raw transcript\n");
}

void TestScrivelBudget::budget()
{
    QFETCH(QString, speed);
    QFETCH(int, tokenDelayMs);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    const ScrivelFolder folder(R"({"prompt":"<|im_start|>user\n{{TRANSCRIPT}}<|im_end|>\n","n_predict":512})");
    QVERIFY(folder.valid());
    const QString runtime = folder.runtime();

    LlamaDouble server(folder.path());
    QVERIFY(server.start({{QStringLiteral("content"), QString::fromUtf8(answer)},
                          {QStringLiteral("tokenDelayMs"), tokenDelayMs}}));

    ScrivelProcess run;
    folder.configure(run, server.endpoint(), server.keyFile());
    if (!speed.isEmpty())
        run.setEnvironment(QStringLiteral("TARNIK_CLEANUP_SPEED"), speed);
    QVERIFY2(run.run(transcript, 40000), "scrivel was still waiting after 40 s");

    QCOMPARE(run.out, out);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!QFile::exists(runtime + QStringLiteral("/cleanup-state")));
    const QList<QJsonObject> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(requests.at(0).value(QStringLiteral("body")).toString().toUtf8()).object();
    QCOMPARE(body.value(QStringLiteral("n_predict")), QJsonValue(74));
}

QTEST_GUILESS_MAIN(TestScrivelBudget)
#include "tst_scrivelbudget.moc"
