// The level meter against the shared test audio server: a tone played into the sink
// reaches the virtual microphone and shows as levels on the main thread; starting
// twice opens one stream; stopping ends it.

#include "overlay/levelmeter.h"
#include "toneplayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

namespace {

// The recording streams this process has open on the audio server; -1 when pactl fails.
int ownStreams()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")});
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0) {
        pactl.kill();
        pactl.waitForFinished(2000);
        return -1;
    }
    const QString listing = QString::fromUtf8(pactl.readAllStandardOutput());
    const QRegularExpression ours(
        QStringLiteral("application\\.process\\.id = \"%1\"").arg(QCoreApplication::applicationPid()));
    return int(listing.count(ours));
}

} // namespace

class TestLevelMeter final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void aToneShowsAsLevels();
    void startTwiceOpensOneStream();
    void stopWhenStoppedDoesNothing();

private:
    QString m_sink;
};

void TestLevelMeter::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || qEnvironmentVariableIsEmpty("TARNIK_TEST_PULSE_SINK"))
        QSKIP("needs the test audio server: PULSE_SERVER and TARNIK_TEST_PULSE_SINK are not set");
    for (const char *tool : {"sox", "paplay", "pactl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs %1").arg(QString::fromLatin1(tool))));
    m_sink = qEnvironmentVariable("TARNIK_TEST_PULSE_SINK");
}

void TestLevelMeter::aToneShowsAsLevels()
{
    TonePlayer tone(6);
    QVERIFY(tone.ready());

    LevelMeter meter;
    QList<float> levels;
    bool offMainThread = false;
    meter.onLevel = [&](float level) {
        offMainThread |= QThread::currentThread() != qApp->thread();
        levels.append(level);
    };
    int disconnects = 0;
    meter.onDisconnect = [&] { ++disconnects; };

    meter.start();
    QVERIFY(meter.running());
    QCOMPARE(meter.device().id(), qEnvironmentVariable("TARNIK_TEST_PULSE_SOURCE", QStringLiteral("tarnik_mic")).toUtf8());

    QElapsedTimer clock;
    clock.start();
    QVERIFY(tone.play(m_sink, qEnvironmentVariable("PULSE_SERVER")));
    const auto loud = [&] { return std::any_of(levels.cbegin(), levels.cend(), [](float l) { return l > 0.5f; }); };
    // A bound for a loaded machine; the figure itself is printed.
    QTRY_VERIFY_WITH_TIMEOUT(loud(), 10000);
    qInfo("first level above 0.5 after %lld ms, %lld levels so far", clock.elapsed(), qlonglong(levels.size()));
    // A sine at half of full scale is about -9 dBFS: the top of the meter.
    QTRY_VERIFY_WITH_TIMEOUT(levels.last() > 0.9f, 5000);

    QVERIFY(!offMainThread);
    for (float level : std::as_const(levels))
        QVERIFY(level >= 0.0f && level <= 1.0f);
    QCOMPARE(disconnects, 0);

    meter.stop();
    QVERIFY(!meter.running());
    QCOMPARE(meter.smoothed(), 0.0f);
    const qsizetype count = levels.size();
    QTest::qWait(300);
    QCOMPARE(levels.size(), count);
}

void TestLevelMeter::startTwiceOpensOneStream()
{
    QCOMPARE(ownStreams(), 0);
    LevelMeter meter;
    meter.start();
    meter.start();
    QVERIFY(meter.running());
    QTRY_COMPARE_WITH_TIMEOUT(ownStreams(), 1, 10000);
    QTest::qWait(300);
    QCOMPARE(ownStreams(), 1);

    meter.stop();
    QTRY_COMPARE_WITH_TIMEOUT(ownStreams(), 0, 10000);

    // Started again it opens a stream again.
    meter.start();
    QTRY_COMPARE_WITH_TIMEOUT(ownStreams(), 1, 10000);
    meter.stop();
    QTRY_COMPARE_WITH_TIMEOUT(ownStreams(), 0, 10000);
}

void TestLevelMeter::stopWhenStoppedDoesNothing()
{
    LevelMeter meter;
    int calls = 0;
    meter.onLevel = [&](float) { ++calls; };
    meter.onDisconnect = [&] { ++calls; };
    meter.stop();
    QVERIFY(!meter.running());
    meter.start();
    meter.stop();
    meter.stop();
    QVERIFY(!meter.running());
    QTest::qWait(200);
    QCOMPARE(calls, 0);
}

QTEST_GUILESS_MAIN(TestLevelMeter)
#include "tst_levelmeter.moc"
