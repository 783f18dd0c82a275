// The level meter's arithmetic and the level bars' geometry, driven by tables.

#include "overlay/levelbars.h"
#include "overlay/levelmath.h"

#include <QTest>
#include <cmath>

class TestLevelMath final : public QObject {
    Q_OBJECT
private slots:
    void levelFromRms_data();
    void levelFromRms();
    void rmsReadsChannelZeroOnly_data();
    void rmsReadsChannelZeroOnly();
    void smoothingRisesAtOnceAndFallsByQuarters();
    void bars_data();
    void bars();
    void barAlpha_data();
    void barAlpha();
};

void TestLevelMath::levelFromRms_data()
{
    QTest::addColumn<float>("rms");
    QTest::addColumn<float>("level");
    QTest::newRow("digital silence") << 0.0f << 0.0f;
    QTest::newRow("-140 dB floor") << 1e-7f << 0.0f;
    QTest::newRow("-50 dB is the bottom") << 0.0031623f << 0.0f;
    QTest::newRow("-40 dB") << 0.01f << 0.25f;
    QTest::newRow("-20 dB") << 0.1f << 0.75f;
    QTest::newRow("-10 dB is the top") << 0.31623f << 1.0f;
    QTest::newRow("full scale") << 1.0f << 1.0f;
    QTest::newRow("over full scale") << 4.0f << 1.0f;
    QTest::newRow("not a number counts as silence") << std::nanf("") << 0.0f;
}

void TestLevelMath::levelFromRms()
{
    QFETCH(float, rms);
    QFETCH(float, level);
    QVERIFY2(std::abs(LevelMath::level(rms) - level) < 1e-4f,
             qPrintable(QStringLiteral("got %1").arg(LevelMath::level(rms))));
}

void TestLevelMath::rmsReadsChannelZeroOnly_data()
{
    QTest::addColumn<QList<float>>("samples");
    QTest::addColumn<int>("channels");
    QTest::addColumn<float>("rms");
    QTest::newRow("full-scale square, mono") << QList<float>{1, -1, 1, -1} << 1 << 1.0f;
    QTest::newRow("silence, mono") << QList<float>{0, 0, 0, 0} << 1 << 0.0f;
    // Channel 1 is loud and must not count.
    QTest::newRow("quiet left, loud right") << QList<float>{0.1f, 1, -0.1f, -1} << 2 << 0.1f;
    QTest::newRow("silent left, loud right") << QList<float>{0, 1, 0, -1} << 2 << 0.0f;
    QTest::newRow("no frames") << QList<float>{} << 1 << 0.0f;
}

void TestLevelMath::rmsReadsChannelZeroOnly()
{
    QFETCH(QList<float>, samples);
    QFETCH(int, channels);
    QFETCH(float, rms);
    const qsizetype frames = samples.size() / channels;
    QVERIFY(std::abs(LevelMath::rms(samples.constData(), frames, channels) - rms) < 1e-5f);

    // The same signal in 16-bit integers reads the same, scaled to full scale 1.
    QList<qint16> integers;
    for (float sample : samples)
        integers.append(qint16(std::clamp(sample * 32768.0f, -32768.0f, 32767.0f)));
    QVERIFY(std::abs(LevelMath::rms(integers.constData(), frames, channels) - rms) < 1e-3f);
}

void TestLevelMath::smoothingRisesAtOnceAndFallsByQuarters()
{
    // One loud buffer, then silence: each silent buffer keeps three quarters.
    const QList<float> levels{1, 0, 0, 0};
    const QList<float> expected{1, 0.75f, 0.5625f, 0.421875f};
    float smoothed = 0;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        smoothed = LevelMath::smooth(smoothed, levels.at(i));
        QCOMPARE(smoothed, expected.at(i));
    }
    // A louder level after the fall is taken as it is.
    QCOMPARE(LevelMath::smooth(smoothed, 0.9f), 0.9f);
    // A quieter but non-zero level moves a quarter of the way.
    QCOMPARE(LevelMath::smooth(0.8f, 0.4f), 0.25f * 0.4f + 0.75f * 0.8f);
}

void TestLevelMath::bars_data()
{
    QTest::addColumn<QList<float>>("history");
    QTest::addColumn<int>("index");
    QTest::addColumn<QRectF>("rect");
    const QList<float> rising{0, 0.25f, 0.5f, 0.75f, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0.01f};
    // The 14 bars form a 68 wide group centred in 328: the first starts at 130.
    QTest::newRow("oldest, silent, leftmost, 2 high") << rising << 0 << QRectF(130, 11, 3, 2);
    QTest::newRow("quarter") << rising << 1 << QRectF(135, 9, 3, 6);
    QTest::newRow("half") << rising << 2 << QRectF(140, 6, 3, 12);
    QTest::newRow("full height") << rising << 4 << QRectF(150, 0, 3, 24);
    QTest::newRow("newest, tiny, still 2 high, rightmost") << rising << 13 << QRectF(195, 11, 3, 2);
}

void TestLevelMath::bars()
{
    QFETCH(QList<float>, history);
    QFETCH(int, index);
    QFETCH(QRectF, rect);
    const QList<QRectF> rects = LevelBars::rects(QSizeF(328, 24), history);
    QCOMPARE(rects.size(), history.size());
    QCOMPARE(rects.at(index), rect);
    // The group is centred: as much room on the right as on the left.
    QCOMPARE(328 - rects.last().right(), rects.first().left());
}

void TestLevelMath::barAlpha_data()
{
    QTest::addColumn<float>("level");
    QTest::addColumn<qreal>("alpha");
    QTest::newRow("quiet bars are faint") << 0.0f << 0.35;
    QTest::newRow("half") << 0.5f << 0.675;
    QTest::newRow("loud bars are solid") << 1.0f << 1.0;
}

void TestLevelMath::barAlpha()
{
    QFETCH(float, level);
    QFETCH(qreal, alpha);
    QVERIFY(qFuzzyCompare(LevelBars::alpha(level), alpha));
}

QTEST_GUILESS_MAIN(TestLevelMath)
#include "tst_levelmath.moc"
