// The overlay on an X display of its own with two monitors of different sizes side
// by side: it follows the pointer to the screen the user works on, falls back to the
// primary screen when the pointer is outside every screen, leaves the keyboard focus
// where it was and lets clicks through to the window under it.

#include "ownxserver.h"
#include "overlay/overlay.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

const QString listening = QStringLiteral("●  Listening ·");
const QString toFinish = QStringLiteral("to finish");

// Runs xdotool on the test's display; its output, or nothing when it failed.
std::optional<QString> xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(2000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("xdotool %s: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 process.readAllStandardError().constData());
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool movePointer(const QPoint &point)
{
    if (!xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())}))
        return false;
    if (QTest::qWaitFor([&] { return QCursor::pos() == point; }, 5000))
        return true;
    qWarning("pointer at %d,%d instead of %d,%d", QCursor::pos().x(), QCursor::pos().y(), point.x(), point.y());
    return false;
}

class ClickTarget final : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace

class TestOverlayScreens final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void followsThePointer_data();
    void followsThePointer();
    void keepsTheKeyboardFocus();
    void letsClicksThrough();

private:
    // One panel moved from screen to screen, as in the application.
    std::unique_ptr<Overlay> m_overlay;
};

void TestOverlayScreens::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs Xvfb and xrandr to run a display of its own with two monitors");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs xdotool to move the pointer");
    QCOMPARE(QGuiApplication::screens().size(), 2);
    m_overlay = std::make_unique<Overlay>();
}

void TestOverlayScreens::cleanupTestCase()
{
    m_overlay.reset();
}

void TestOverlayScreens::followsThePointer_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<int>("screen");
    // Screen 0 is 1280 x 800 at 0,0; screen 1 is 1024 x 600 at 1280,0.
    QTest::newRow("first screen") << QPoint(300, 200) << 0;
    QTest::newRow("second screen") << QPoint(1800, 300) << 1;
    QTest::newRow("back on the first screen") << QPoint(1200, 790) << 0;
    QTest::newRow("below the smaller second screen: outside every screen") << QPoint(2000, 700) << -1;
}

void TestOverlayScreens::followsThePointer()
{
    QFETCH(QPoint, pointer);
    QFETCH(int, screen);
    QVERIFY(movePointer(pointer));
    QScreen *expected = screen < 0 ? QGuiApplication::primaryScreen() : QGuiApplication::screens().at(screen);
    if (screen < 0)
        QVERIFY(!QGuiApplication::screenAt(pointer));

    Overlay &overlay = *m_overlay;
    for (const bool meter : {false, true}) {
        overlay.setMeterVisible(meter);
        overlay.show(listening, Shortcut::defaultShortcut(), toFinish);
        QVERIFY(QTest::qWaitForWindowExposed(overlay.panel(), 5000));
        const QRect area = expected->availableGeometry();
        const QRect frame = overlay.panel()->frameGeometry();
        QCOMPARE(frame.size(), QSize(360, meter ? 92 : 56));
        QCOMPARE(frame.x(), area.x() + area.width() / 2 - 180);
        QCOMPARE(frame.y() + frame.height(), area.y() + area.height() - 65);
        QCOMPARE(overlay.panel()->screen(), expected);
    }
    overlay.orderOut();
}

void TestOverlayScreens::keepsTheKeyboardFocus()
{
    QWidget editor;
    auto *field = new QLineEdit(&editor);
    (new QVBoxLayout(&editor))->addWidget(field);
    editor.setGeometry(100, 100, 400, 100);
    editor.show();
    editor.activateWindow();
    field->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&editor, 5000));
    const QString editorWindow = QString::number(editor.winId());
    QTRY_COMPARE_WITH_TIMEOUT(xdotool({QStringLiteral("getwindowfocus")}), std::optional(editorWindow), 5000);

    Overlay overlay;
    QVERIFY(movePointer(QPoint(640, 400)));
    overlay.show(listening, Shortcut::defaultShortcut(), toFinish);
    QVERIFY(QTest::qWaitForWindowExposed(overlay.panel(), 5000));
    // Give a stray activation time to arrive.
    QTest::qWait(500);
    QCOMPARE(QGuiApplication::focusWindow(), editor.windowHandle());
    QVERIFY(field->hasFocus());
    QVERIFY(!overlay.panel()->isActiveWindow());
    QCOMPARE(xdotool({QStringLiteral("getwindowfocus")}), std::optional(editorWindow));

    // Typing still reaches the field while the panel shows.
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("ok")}));
    QTRY_COMPARE_WITH_TIMEOUT(field->text(), QStringLiteral("ok"), 5000);
    overlay.orderOut();
}

void TestOverlayScreens::letsClicksThrough()
{
    QVERIFY(movePointer(QPoint(10, 10)));
    Overlay overlay;
    overlay.show(listening, Shortcut::defaultShortcut(), toFinish);
    QVERIFY(QTest::qWaitForWindowExposed(overlay.panel(), 5000));
    const QRect panel = overlay.panel()->frameGeometry();

    // A window right under the panel, then the panel brought up over it again.
    ClickTarget target;
    target.setGeometry(panel.adjusted(-20, -20, 20, 20));
    target.show();
    QVERIFY(QTest::qWaitForWindowExposed(&target, 5000));
    overlay.show(listening, Shortcut::defaultShortcut(), toFinish);
    QTest::qWait(200);

    const QPoint middle = panel.center();
    QVERIFY(movePointer(middle));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_COMPARE_WITH_TIMEOUT(target.presses, 1, 5000);
    overlay.orderOut();
}

int main(int argc, char **argv)
{
    // Two monitors of different heights, so that part of the desktop is on no screen.
    std::unique_ptr<OwnXServer> server;
    if (!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty()) {
        server = std::make_unique<OwnXServer>(QList<QSize>{{1280, 800}, {1024, 600}});
        if (!server->display().isEmpty())
            qputenv("DISPLAY", server->display().toLocal8Bit());
    }
    const bool ownDisplay = server && !server->display().isEmpty();
    qputenv("QT_QPA_PLATFORM", ownDisplay ? "xcb" : "offscreen");
    int status = 0;
    {
        QApplication app(argc, argv);
        TestOverlayScreens test;
        status = QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "tst_overlayscreens.moc"
