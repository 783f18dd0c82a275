// The overlay panel on a real X display: its geometry with and without the meter,
// its placement, and what it draws (grabbed images, kept for people to look at).

#include "imagescan.h"
#include "overlay/keycaps.h"
#include "overlay/levelview.h"
#include "overlay/linegeometry.h"
#include "overlay/overlay.h"
#include "overlay/overlayline.h"

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QScreen>
#include <QTest>

Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(std::optional<Shortcut>)

namespace {

const QString listening = QStringLiteral("●  Listening ·");
const QString toFinish = QStringLiteral("to finish");

Shortcut controlShiftSuperSpace()
{
    return Shortcut{49, Shortcut::Control | Shortcut::Shift | Shortcut::Super, QStringLiteral("Space")};
}

// Counts the resize events a widget receives.
class ResizeCounter final : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            ++count;
        return false;
    }
};

// What the panel paints is translucent (its background) or opaque (the key caps,
// the cores of the letters, the bars): opaque pixels are what stands out.
bool opaque(QRgb pixel)
{
    return qAlpha(pixel) >= 250;
}

// Anything drawn over the panel's background, down to the faint edges of thin letters.
bool drawnOver(QRgb pixel)
{
    return qAlpha(pixel) > 234;
}

// The panel's own background, without anything drawn over it.
bool background(QRgb pixel)
{
    return qAlpha(pixel) > 0 && qAlpha(pixel) < 240;
}

QImage grabPanel(const Overlay &overlay)
{
    QCoreApplication::processEvents();
    return overlay.panel()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

void keep(const QImage &image, const QString &name)
{
    QDir().mkpath(QStringLiteral(TARNIK_OVERLAY_OUTPUT));
    QVERIFY(image.save(QStringLiteral(TARNIK_OVERLAY_OUTPUT "/%1.png").arg(name)));
}

} // namespace

class TestOverlay final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void startsHiddenWithAnEmptyLine();
    void heights_data();
    void heights();
    void layoutTwiceChangesNothing();
    void showPlacesAtTheBottomOfTheScreen();
    void keycapsWidget_data();
    void keycapsWidget();
    void drawsTheLine_data();
    void drawsTheLine();
    void drawsTheBars();
    void meterHistory();
};

void TestOverlay::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display: DISPLAY is not set");
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
}

void TestOverlay::startsHiddenWithAnEmptyLine()
{
    Overlay overlay;
    QVERIFY(overlay.panel()->isHidden());
    QCOMPARE(overlay.panel()->size(), QSize(360, 56));
    QVERIFY(!overlay.meterVisible());
    QVERIFY(overlay.label()->prefix().isEmpty());
    QVERIFY(overlay.label()->suffix().isEmpty());
    QVERIFY(!overlay.label()->shortcut());
    QCOMPARE(overlay.meter()->history(), QList<float>(14, 0.0f));

    // The window flags that keep it out of the user's way.
    const Qt::WindowFlags flags = overlay.panel()->windowFlags();
    for (const Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                      Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput})
        QVERIFY(flags.testFlag(flag));
    QVERIFY(overlay.panel()->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(overlay.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
}

void TestOverlay::heights_data()
{
    QTest::addColumn<bool>("meter");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("labelAboveBottom");
    QTest::newRow("without the meter") << false << 56 << 16;
    QTest::newRow("with the meter: the text 36 higher") << true << 92 << 52;
}

void TestOverlay::heights()
{
    QFETCH(bool, meter);
    QFETCH(int, height);
    QFETCH(int, labelAboveBottom);
    Overlay overlay;
    overlay.show(listening, Shortcut::defaultShortcut(), toFinish);
    overlay.setMeterVisible(meter);
    overlay.layout();
    QCOMPARE(overlay.panel()->size(), QSize(360, height));
    const QRect label = overlay.label()->geometry();
    QCOMPARE(label, QRect(16, 14, 328, 26));
    QCOMPARE(height - (label.y() + label.height()), labelAboveBottom);
    // The meter sits 14 above the bottom edge, whatever the height.
    QCOMPARE(overlay.meter()->geometry(), QRect(16, height - 14 - 24, 328, 24));
    QCOMPARE(overlay.meterVisible(), meter);

    // And back.
    overlay.setMeterVisible(!meter);
    overlay.layout();
    QCOMPARE(overlay.panel()->height(), meter ? 56 : 92);
    QCOMPARE(overlay.label()->geometry(), QRect(16, 14, 328, 26));
    overlay.orderOut();
    QVERIFY(overlay.panel()->isHidden());
}

void TestOverlay::layoutTwiceChangesNothing()
{
    Overlay overlay;
    overlay.show(listening, Shortcut::defaultShortcut(), toFinish);
    QVERIFY(QTest::qWaitForWindowExposed(overlay.panel(), 5000));
    const int bottom = overlay.panel()->geometry().bottom();
    ResizeCounter resizes;
    overlay.panel()->installEventFilter(&resizes);

    overlay.setMeterVisible(true);
    overlay.layout();
    QCOMPARE(resizes.count, 1);
    const QRect grown = overlay.panel()->geometry();
    QCOMPARE(grown.height(), 92);
    // It grows upwards: the bottom edge stays where it was placed.
    QCOMPARE(grown.bottom(), bottom);

    overlay.layout();
    QCOMPARE(resizes.count, 1);
    QCOMPARE(overlay.panel()->geometry(), grown);
    overlay.orderOut();
}

void TestOverlay::showPlacesAtTheBottomOfTheScreen()
{
    // One screen here; the two-screen cases run on a display of their own.
    Overlay overlay;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool meter : {false, true}) {
        overlay.setMeterVisible(meter);
        overlay.show(listening, Shortcut::defaultShortcut(), toFinish);
        const QRect frame = overlay.panel()->frameGeometry();
        QCOMPARE(frame.x(), area.x() + area.width() / 2 - 180);
        QCOMPARE(frame.y() + frame.height(), area.y() + area.height() - 65);
        QVERIFY(overlay.panel()->isVisible());
    }
    overlay.orderOut();
    QVERIFY(!overlay.panel()->isVisible());
}

void TestOverlay::keycapsWidget_data()
{
    QTest::addColumn<Shortcut>("shortcut");
    QTest::addColumn<qreal>("size");
    QTest::addColumn<QString>("name");
    QTest::newRow("default, overlay size") << Shortcut::defaultShortcut() << qreal(20) << QStringLiteral("Control-Alt-X");
    QTest::newRow("four keys, recorder size") << controlShiftSuperSpace() << qreal(26)
                                              << QStringLiteral("Control-Shift-Super-Space");
    QTest::newRow("a key alone") << Shortcut{96, 0, QStringLiteral("F5")} << qreal(20) << QStringLiteral("F5");
}

void TestOverlay::keycapsWidget()
{
    QFETCH(Shortcut, shortcut);
    QFETCH(qreal, size);
    QFETCH(QString, name);
    Keycaps caps(Shortcut::defaultShortcut(), size);
    caps.setShortcut(shortcut);
    QCOMPARE(caps.accessibleName(), name);
    QCOMPARE(caps.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(caps.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(caps.size(), caps.sizeHint());

    // Every cap is at least size square plus 0.2 × size on each side, 0.15 × size
    // apart; a row of n caps is at least that wide, plus the one-pixel shadow high.
    const qsizetype n = shortcut.keys().size();
    QVERIFY(caps.sizeHint().width() >= qFloor(n * 1.4 * size + (n - 1) * 0.15 * size));
    QVERIFY(caps.sizeHint().height() >= qFloor(size) + 1);
    // Small key texts do not make the caps taller than the size.
    QCOMPARE(caps.sizeHint().height(), qCeil(size) + 1);
}

void TestOverlay::drawsTheLine_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<std::optional<Shortcut>>("shortcut");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("fullSize");
    QTest::newRow("listening, default shortcut")
        << listening << std::optional(Shortcut::defaultShortcut()) << toFinish << QStringLiteral("listening") << true;
    QTest::newRow("listening, Control-Shift-Super-Space")
        << listening << std::optional(controlShiftSuperSpace()) << toFinish
        << QStringLiteral("listening-control-shift-super-space") << true;
    // Wider than the label in the desktop's usual fonts: set smaller, not cut.
    QTest::newRow("microphone disconnected")
        << QStringLiteral("⚠︎  Microphone disconnected ·") << std::optional(Shortcut::defaultShortcut()) << toFinish
        << QStringLiteral("microphone-disconnected") << false;
    QTest::newRow("transcribing: no caps, no suffix")
        << QStringLiteral("•••  Transcribing…") << std::optional<Shortcut>() << QString()
        << QStringLiteral("transcribing") << true;
}

void TestOverlay::drawsTheLine()
{
    QFETCH(QString, prefix);
    QFETCH(std::optional<Shortcut>, shortcut);
    QFETCH(QString, suffix);
    QFETCH(QString, image);
    QFETCH(bool, fullSize);

    Overlay overlay;
    overlay.show(prefix, shortcut, suffix);
    QVERIFY(QTest::qWaitForWindowExposed(overlay.panel(), 5000));
    const QImage grabbed = grabPanel(overlay);
    keep(grabbed, image);
    QCOMPARE(grabbed.size(), QSize(360, 56));

    // The rounded corners are left clear; the middle of the edges is painted.
    QCOMPARE(qAlpha(grabbed.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(grabbed.pixel(359, 55)), 0);
    QVERIFY(background(grabbed.pixel(180, 1)));
    QVERIFY(background(grabbed.pixel(1, 28)));

    // The texts fit the label at their natural width: nothing elided.
    OverlayLine *line = overlay.label();
    const QFontMetricsF metrics(line->lineFont(), line);
    const qreal capsWidth = shortcut ? line->keycaps()->width() : 0;
    const int items = 1 + int(shortcut.has_value()) + int(!suffix.isEmpty());
    const qreal natural = metrics.horizontalAdvance(prefix) + capsWidth
                          + (suffix.isEmpty() ? 0 : metrics.horizontalAdvance(suffix))
                          + LineGeometry::spacing * (items - 1);
    QVERIFY2(natural <= 328, qPrintable(QStringLiteral("line is %1 wide").arg(natural)));
    if (fullSize)
        QCOMPARE(line->textPixels(), OverlayLine::fontPixels);
    else
        QVERIFY(line->textPixels() >= OverlayLine::smallestFontPixels);

    // Everything drawn stands inside the label frame, and the row is centred in it.
    const QRect drawn = ImageScan::bounds(grabbed, grabbed.rect(), drawnOver);
    QVERIFY(!drawn.isNull());
    const QRect labelFrame(16, 14, 328, 26);
    QVERIFY2(labelFrame.contains(drawn),
             qPrintable(QStringLiteral("drawn %1,%2 %3x%4").arg(drawn.x()).arg(drawn.y()).arg(drawn.width())
                            .arg(drawn.height())));
    const int leftRoom = drawn.left() - labelFrame.left();
    const int rightRoom = labelFrame.right() - drawn.right();
    QVERIFY2(qAbs(leftRoom - rightRoom) <= 4, qPrintable(QStringLiteral("%1 left, %2 right").arg(leftRoom).arg(rightRoom)));

    Keycaps *caps = line->keycaps();
    QCOMPARE(caps->isVisible(), shortcut.has_value());
    if (!shortcut)
        return;

    // One cap per key, each at least 20 + 2 × 4 wide, 3 apart; the key's own cap is
    // wider when its name is long (Space).
    const QRect capsFrame(caps->mapTo(overlay.panel(), QPoint(0, 0)), caps->size());
    QVERIFY(labelFrame.contains(capsFrame));
    const int middle = capsFrame.top() + (capsFrame.height() - 1) / 2;
    const QList<ImageScan::Run> runs = ImageScan::rowRuns(grabbed, middle, capsFrame.left() - 2,
                                                          capsFrame.right() + 3, opaque);
    const QList<QPair<QString, QString>> keys = shortcut->keys();
    QCOMPARE(runs.size(), keys.size());
    for (qsizetype i = 0; i < runs.size(); ++i) {
        QVERIFY2(runs.at(i).length >= 27, qPrintable(QStringLiteral("cap %1 is %2 wide").arg(i).arg(runs.at(i).length)));
        if (i > 0) {
            const int gap = runs.at(i).start - (runs.at(i - 1).start + runs.at(i - 1).length);
            QVERIFY2(gap >= 2 && gap <= 4, qPrintable(QStringLiteral("gap %1 before cap %2").arg(gap).arg(i)));
        }
    }
    if (shortcut->key == QLatin1String("Space"))
        QVERIFY(runs.last().length >= runs.first().length + 8);
    // Each cap is 20 high (plus its shadow) and not cut at the top or bottom.
    const int capMiddle = runs.first().start + runs.first().length / 2;
    const QList<ImageScan::Run> column = ImageScan::columnRuns(grabbed, capMiddle, 0, 56, [](QRgb pixel) {
        // The cap's face and border, not the letters in it.
        return qAlpha(pixel) >= 250 && qRed(pixel) < 140;
    });
    QVERIFY(!column.isEmpty());
    const int capTop = column.first().start;
    const int capBottom = column.last().start + column.last().length;
    QVERIFY2(capBottom - capTop >= 19 && capBottom - capTop <= 21,
             qPrintable(QStringLiteral("cap rows %1..%2").arg(capTop).arg(capBottom)));
    QVERIFY(capTop >= labelFrame.top() && capBottom <= labelFrame.bottom() + 1);

    // The suffix is drawn right of the caps.
    if (!suffix.isEmpty()) {
        const QRect after(capsFrame.right() + 1, labelFrame.top(), labelFrame.right() - capsFrame.right(),
                          labelFrame.height());
        QVERIFY(!ImageScan::bounds(grabbed, after, opaque).isNull());
    }
}

void TestOverlay::drawsTheBars()
{
    Overlay overlay;
    overlay.setMeterVisible(true);
    overlay.show(listening, Shortcut::defaultShortcut(), toFinish);
    QVERIFY(QTest::qWaitForWindowExposed(overlay.panel(), 5000));
    const QList<float> levels{0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1, 0.5f, 0.25f, 0};
    for (float level : levels)
        overlay.pushLevel(level);
    const QImage grabbed = grabPanel(overlay);
    keep(grabbed, QStringLiteral("listening-with-meter"));
    QCOMPARE(grabbed.size(), QSize(360, 92));

    // 14 bars across the meter's middle row, the group centred in the panel.
    const QRect meter(16, 92 - 14 - 24, 328, 24);
    const auto visible = [](QRgb pixel) { return qAlpha(pixel) >= 235 && qRed(pixel) > 60; };
    const QList<ImageScan::Run> bars = ImageScan::rowRuns(grabbed, meter.center().y(), meter.left(),
                                                          meter.right() + 1, visible);
    QCOMPARE(bars.size(), 14);
    QCOMPARE(bars.first().start + (bars.last().start + bars.last().length), 360);
    // The loudest bar spans the meter's height; a silent one is a 2-pixel stub.
    const auto height = [&](int bar) {
        const int x = bars.at(bar).start + 1;
        const QList<ImageScan::Run> column = ImageScan::columnRuns(grabbed, x, meter.top() - 2, meter.bottom() + 3,
                                                                   [](QRgb pixel) { return qAlpha(pixel) >= 240; });
        return column.isEmpty() ? 0 : column.first().length;
    };
    QVERIFY2(height(10) >= 23 && height(10) <= 24, qPrintable(QString::number(height(10))));
    QVERIFY2(height(0) <= 3, qPrintable(QString::number(height(0))));
    QVERIFY(height(5) >= 11 && height(5) <= 13);
}

void TestOverlay::meterHistory()
{
    Overlay overlay;
    for (int i = 1; i <= 20; ++i)
        overlay.pushLevel(i / 20.0f);
    QList<float> expected;
    for (int i = 7; i <= 20; ++i)
        expected.append(i / 20.0f);
    // The last 14, oldest first.
    QCOMPARE(overlay.meter()->history(), expected);
    overlay.clearMeterHistory();
    QCOMPARE(overlay.meter()->history(), QList<float>(14, 0.0f));
}

int main(int argc, char **argv)
{
    // Without a display the test still runs, to skip with a message.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestOverlay test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_overlay.moc"
