#include "shortcut/gui/shortcutrecorder.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

const QString hintText = QStringLiteral("Hold Control, Alt, or Super with a key");
const QString changeText = QStringLiteral("Change…");
const QString recordingText = QStringLiteral("Press keys… (Esc cancels)");

// Counts the key presses that reach a widget.
class KeyCounter final : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++presses;
        return false;
    }
};

} // namespace

class TestShortcutRecorder final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keyWhileRecording_data();
    void keyWhileRecording();
    void hintStaysAfterAUsableCombination();
    void resetButton();
    void mainButtonStartsAndStops();
    void keysReachTheWindowWhenIdle();
    void otherWindowsAreLeftAlone();

private:
    QPushButton *button(const QString &text) const;
    bool hintShown() const;

    std::unique_ptr<QWidget> m_window;
    ShortcutRecorder *m_recorder = nullptr;
    QLineEdit *m_edit = nullptr;
    KeyCounter m_editPresses;
    int m_actionTriggered = 0;
    QList<Shortcut> m_requested;
};

void TestShortcutRecorder::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display: DISPLAY is unset (run under Xvfb, as scripts/test does)");
}

void TestShortcutRecorder::init()
{
    m_requested.clear();
    m_actionTriggered = 0;
    m_editPresses.presses = 0;
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    m_recorder = new ShortcutRecorder(Shortcut::defaultShortcut(),
                                      [this](const Shortcut &shortcut) { m_requested.append(shortcut); });
    m_edit = new QLineEdit;
    m_edit->installEventFilter(&m_editPresses);
    layout->addWidget(m_recorder);
    layout->addWidget(m_edit);
    // A window shortcut that would take its key press away from the recorder.
    auto *action = new QAction(m_window.get());
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    connect(action, &QAction::triggered, this, [this] { ++m_actionTriggered; });
    m_window->addAction(action);
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_edit->setFocus();
}

void TestShortcutRecorder::cleanup()
{
    m_window.reset();
}

QPushButton *TestShortcutRecorder::button(const QString &text) const
{
    for (QPushButton *candidate : m_recorder->findChildren<QPushButton *>()) {
        if (candidate->text() == text && candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

bool TestShortcutRecorder::hintShown() const
{
    for (QLabel *label : m_recorder->findChildren<QLabel *>()) {
        if (label->text() == hintText && label->isVisible())
            return true;
    }
    return false;
}

void TestShortcutRecorder::keyWhileRecording_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("stillRecording");
    QTest::addColumn<bool>("hint");
    QTest::addColumn<QList<Shortcut>>("recorded");

    const Qt::KeyboardModifiers none;
    QTest::newRow("shift and a letter alone") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                              << true << true << QList<Shortcut>{};
    QTest::newRow("a letter alone") << int(Qt::Key_A) << none << true << true << QList<Shortcut>{};
    QTest::newRow("a modifier key alone") << int(Qt::Key_Control) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                          << true << false << QList<Shortcut>{};
    QTest::newRow("control shift letter, a window shortcut too")
        << int(Qt::Key_A) << (Qt::ControlModifier | Qt::ShiftModifier) << false << false
        << QList<Shortcut>{{0x00, Shortcut::Control | Shortcut::Shift, "A"}};
    QTest::newRow("escape alone cancels") << int(Qt::Key_Escape) << none << false << false << QList<Shortcut>{};
    QTest::newRow("shift escape is no cancel") << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                               << true << true << QList<Shortcut>{};
    QTest::newRow("control escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::ControlModifier) << false
                                    << false << QList<Shortcut>{{53, Shortcut::Control, u"⎋"_qs}};
    QTest::newRow("super alt return") << int(Qt::Key_Return) << (Qt::MetaModifier | Qt::AltModifier) << false
                                      << false << QList<Shortcut>{{36, Shortcut::Alt | Shortcut::Super, u"↩"_qs}};
    QTest::newRow("control shift 1, reported as !")
        << int(Qt::Key_Exclam) << (Qt::ControlModifier | Qt::ShiftModifier) << false << false
        << QList<Shortcut>{{0x12, Shortcut::Control | Shortcut::Shift, "1"}};
    QTest::newRow("control shift tab, reported as backtab")
        << int(Qt::Key_Backtab) << (Qt::ControlModifier | Qt::ShiftModifier) << false << false
        << QList<Shortcut>{{48, Shortcut::Control | Shortcut::Shift, u"⇥"_qs}};
    QTest::newRow("control space") << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::ControlModifier) << false
                                   << false << QList<Shortcut>{{49, Shortcut::Control, "Space"}};
    QTest::newRow("control keypad enter has no name")
        << int(Qt::Key_Enter) << (Qt::ControlModifier | Qt::KeypadModifier) << true << true << QList<Shortcut>{};
    QTest::newRow("alt with a key outside the table")
        << int(Qt::Key_Odiaeresis) << Qt::KeyboardModifiers(Qt::AltModifier) << true << true << QList<Shortcut>{};
}

void TestShortcutRecorder::keyWhileRecording()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, stillRecording);
    QFETCH(bool, hint);
    QFETCH(QList<Shortcut>, recorded);

    m_recorder->startRecording();
    QVERIFY(button(recordingText));
    QTest::keyClick(m_edit, Qt::Key(key), modifiers);

    QCOMPARE(m_recorder->isRecording(), stillRecording);
    QCOMPARE(hintShown(), hint);
    QCOMPARE(m_requested, recorded);
    QVERIFY(button(stillRecording ? recordingText : changeText));
    // Swallowed: neither the focused line edit nor the window's shortcut saw it.
    QCOMPARE(m_editPresses.presses, 0);
    QCOMPARE(m_edit->text(), QString());
    QCOMPARE(m_actionTriggered, 0);
}

void TestShortcutRecorder::hintStaysAfterAUsableCombination()
{
    m_recorder->startRecording();
    QTest::keyClick(m_edit, Qt::Key_X, Qt::ShiftModifier);
    QVERIFY(hintShown());
    QTest::keyClick(m_edit, Qt::Key_X, Qt::AltModifier);
    QCOMPARE(m_requested, (QList<Shortcut>{{7, Shortcut::Alt, "X"}}));
    QVERIFY(!m_recorder->isRecording());
    QVERIFY(hintShown());
    // The next recording starts without it.
    m_recorder->startRecording();
    QVERIFY(!hintShown());
}

void TestShortcutRecorder::resetButton()
{
    QVERIFY(!button("Reset"));
    const Shortcut other{49, Shortcut::Control, "Space"};
    m_recorder->setShortcut(other);
    QVERIFY(button("Reset"));
    m_recorder->startRecording();
    QVERIFY(!button("Reset"));
    m_recorder->stopRecording();
    QPushButton *reset = button("Reset");
    QVERIFY(reset);
    QTest::mouseClick(reset, Qt::LeftButton);
    QCOMPARE(m_requested, QList<Shortcut>{Shortcut::defaultShortcut()});
    // The model accepted it and shows the default: no Reset any more.
    m_recorder->setShortcut(Shortcut::defaultShortcut());
    QVERIFY(!button("Reset"));
}

void TestShortcutRecorder::mainButtonStartsAndStops()
{
    QTest::mouseClick(button(changeText), Qt::LeftButton);
    QVERIFY(m_recorder->isRecording());
    QTest::mouseClick(button(recordingText), Qt::LeftButton);
    QVERIFY(!m_recorder->isRecording());
    QVERIFY(button(changeText));
    QVERIFY(m_requested.isEmpty());
}

void TestShortcutRecorder::keysReachTheWindowWhenIdle()
{
    m_recorder->startRecording();
    QTest::keyClick(m_edit, Qt::Key_Escape);
    QVERIFY(!m_recorder->isRecording());
    QTest::keyClicks(m_edit, "ok");
    QCOMPARE(m_edit->text(), "ok");
    // Window shortcuts need the window active; other clients of the shared display may
    // have taken the focus meanwhile.
    QApplication::setActiveWindow(m_window.get());
    QTest::keyClick(m_edit, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_actionTriggered, 1);
    QVERIFY(m_requested.isEmpty());
}

void TestShortcutRecorder::otherWindowsAreLeftAlone()
{
    QLineEdit other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    m_recorder->startRecording();
    QTest::keyClicks(&other, "typed");
    QCOMPARE(other.text(), "typed");
    QVERIFY(m_recorder->isRecording());
    QVERIFY(!hintShown());
}

int main(int argc, char **argv)
{
    // Without a display the xcb plugin cannot start; the tests then skip themselves.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestShortcutRecorder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shortcutrecorder.moc"
