// The arithmetic of the overlay line and of a row of key caps, driven by tables of
// measured sizes (no fonts involved).

#include "overlay/keycapgeometry.h"
#include "overlay/linegeometry.h"

#include <QTest>

class TestOverlayGeometry final : public QObject {
    Q_OBJECT
private slots:
    void capRow_data();
    void capRow();
    void line_data();
    void line();
};

void TestOverlayGeometry::capRow_data()
{
    QTest::addColumn<qreal>("size");
    QTest::addColumn<QList<QSizeF>>("stacks");
    QTest::addColumn<QList<QRectF>>("caps");
    QTest::addColumn<QSizeF>("row");

    // At size 20: caps at least 20 square plus 4 on each side, 3 apart.
    QTest::newRow("one small key")
        << qreal(20) << QList<QSizeF>{{8, 12}} << QList<QRectF>{{0, 0, 28, 20}} << QSizeF(28, 21);
    QTest::newRow("two modifiers and a key")
        << qreal(20) << QList<QSizeF>{{18, 17}, {12, 17}, {7, 12}}
        << QList<QRectF>{{0, 0, 28, 20}, {31, 0, 28, 20}, {62, 0, 28, 20}} << QSizeF(90, 21);
    QTest::newRow("a wide key grows its cap only")
        << qreal(20) << QList<QSizeF>{{10, 17}, {40, 12}}
        << QList<QRectF>{{0, 0, 28, 20}, {31, 0, 48, 20}} << QSizeF(79, 21);
    QTest::newRow("a tall stack grows the row, the others stay centred")
        << qreal(20) << QList<QSizeF>{{10, 24}, {10, 12}}
        << QList<QRectF>{{0, 0, 28, 24}, {31, 2, 28, 20}} << QSizeF(59, 25);
    // The recorder's size 26: inset 5.2, gap 3.9.
    QTest::newRow("recorder size")
        << qreal(26) << QList<QSizeF>{{10, 20}, {10, 14}}
        << QList<QRectF>{{0, 0, 36.4, 26}, {40.3, 0, 36.4, 26}} << QSizeF(76.7, 27);
    QTest::newRow("no keys") << qreal(20) << QList<QSizeF>{} << QList<QRectF>{} << QSizeF(0, 0);
}

void TestOverlayGeometry::capRow()
{
    QFETCH(qreal, size);
    QFETCH(QList<QSizeF>, stacks);
    QFETCH(QList<QRectF>, caps);
    QFETCH(QSizeF, row);
    const KeycapGeometry::Row result = KeycapGeometry::row(stacks, size);
    QCOMPARE(result.caps.size(), caps.size());
    for (qsizetype i = 0; i < caps.size(); ++i) {
        const QRectF got = result.caps.at(i);
        const QRectF want = caps.at(i);
        QVERIFY2(qAbs(got.x() - want.x()) < 1e-9 && qAbs(got.y() - want.y()) < 1e-9
                     && qAbs(got.width() - want.width()) < 1e-9 && qAbs(got.height() - want.height()) < 1e-9,
                 qPrintable(QStringLiteral("cap %1: %2,%3 %4x%5").arg(i).arg(got.x()).arg(got.y())
                                .arg(got.width()).arg(got.height())));
    }
    QVERIFY(qAbs(result.size.width() - row.width()) < 1e-9);
    QVERIFY(qAbs(result.size.height() - row.height()) < 1e-9);
}

void TestOverlayGeometry::line_data()
{
    QTest::addColumn<qreal>("prefix");
    QTest::addColumn<bool>("hasCaps");
    QTest::addColumn<qreal>("suffix");
    QTest::addColumn<QRectF>("prefixRect");
    QTest::addColumn<QRectF>("capsRect");
    QTest::addColumn<QRectF>("suffixRect");

    // Label 328 x 26, text 18 high, caps 90 x 21.
    QTest::newRow("listening line: centred, 5 apart")
        << qreal(100) << true << qreal(60)
        << QRectF(34, 4, 100, 18) << QRectF(139, 2.5, 90, 21) << QRectF(234, 4, 60, 18);
    QTest::newRow("no caps, no suffix: the prefix alone, centred")
        << qreal(120) << false << qreal(0)
        << QRectF(104, 4, 120, 18) << QRectF() << QRectF();
    QTest::newRow("caps without suffix leave no trailing gap")
        << qreal(100) << true << qreal(0)
        << QRectF(66.5, 4, 100, 18) << QRectF(171.5, 2.5, 90, 21) << QRectF();
    // 300 + 90 + 100 + 10 = 500 > 328: the texts share the 228 left, 3 : 1.
    QTest::newRow("too wide: texts give up width in proportion, caps keep theirs")
        << qreal(300) << true << qreal(100)
        << QRectF(0, 4, 171, 18) << QRectF(176, 2.5, 90, 21) << QRectF(271, 4, 57, 18);
    QTest::newRow("empty line") << qreal(0) << false << qreal(0) << QRectF() << QRectF() << QRectF();
}

void TestOverlayGeometry::line()
{
    QFETCH(qreal, prefix);
    QFETCH(bool, hasCaps);
    QFETCH(qreal, suffix);
    QFETCH(QRectF, prefixRect);
    QFETCH(QRectF, capsRect);
    QFETCH(QRectF, suffixRect);
    std::optional<QSizeF> caps;
    if (hasCaps)
        caps = QSizeF(90, 21);
    const LineGeometry::Placed placed = LineGeometry::place(QSizeF(328, 26), 18, prefix, caps, suffix);
    QCOMPARE(placed.prefix, prefixRect);
    QCOMPARE(placed.caps, capsRect);
    QCOMPARE(placed.suffix, suffixRect);
}

QTEST_GUILESS_MAIN(TestOverlayGeometry)
#include "tst_overlaygeometry.moc"
