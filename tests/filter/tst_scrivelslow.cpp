// The two ways an answer never arrives from a model measured as very slow, whose
// budget reaches the ceiling, each taking its real time: a server that accepts the
// request and sends nothing (the request's 55 seconds without data, silent), and
// one that keeps sending a byte a second (the 56-second ceiling of the wait, said).

#include "llamadouble.h"
#include "scrivelprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QThread>

class TestScrivelSlow final : public QObject {
    Q_OBJECT

private slots:
    void noAnswer_data();
    void noAnswer();
};

void TestScrivelSlow::noAnswer_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("accepts and never answers") << "neverAnswer" << QByteArray();
    QTest::newRow("answers a byte a second")
        << "trickle" << QByteArray("Scrivel: no answer within 56.0 s; typing the raw transcript\n");
}

void TestScrivelSlow::noAnswer()
{
    QFETCH(QString, behaviour);
    QFETCH(QByteArray, err);

    const ScrivelFolder folder(R"({"prompt":"<|im_start|>user\n{{TRANSCRIPT}}<|im_end|>\n","n_predict":64})");
    QVERIFY(folder.valid());
    const QString runtime = folder.runtime();

    LlamaDouble server(folder.path());
    QVERIFY(server.start({{QStringLiteral("content"), QStringLiteral("Never seen.")}, {behaviour, true}}));

    ScrivelProcess run;
    folder.configure(run, server.endpoint(), server.keyFile());
    run.setEnvironment(QStringLiteral("TARNIK_CLEANUP_SPEED"), QStringLiteral("0.1 0.1"));
    run.start("so the meeting is at noon\n");

    const QString state = runtime + QStringLiteral("/cleanup-state");
    const QDeadlineTimer deadline(20000);
    while (!QFile::exists(state) && !deadline.hasExpired())
        QThread::msleep(50);
    QVERIFY2(QFile::exists(state), "no cleanup-state while the request was outstanding");

    QVERIFY(run.finish(120000));
    qInfo("%s: scrivel ended after %.1f s", qPrintable(behaviour), double(run.elapsedMs) / 1000);
    QCOMPARE(run.out, QByteArray("so the meeting is at noon\n"));
    QCOMPARE(run.err, err);
    QVERIFY(run.exitedNormally);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!QFile::exists(state));
    QCOMPARE(server.requests().size(), 1);
}

QTEST_GUILESS_MAIN(TestScrivelSlow)
#include "tst_scrivelslow.moc"
