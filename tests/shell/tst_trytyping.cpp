// "Try typing" on an X display: a stand-in for dotool (standin/dotool, a script of
// that name that types with xdotool, and that types y and z swapped when the layout
// it is given is not the keyboard's, as a real QWERTZ/QWERTY mix-up does) types the sentence into
// the window's field; the right layout arrives exactly, a wrong one shows as a
// mismatch. A plan with nothing to type with tries nothing.

#include "platform/typingcommand.h"
#include "setup/trytyping.h"
#include "supervisor/typingplan.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a plan for an X11 session that has dotool installed and a writable uinput. Only the
// keyboard layout varies; the second keyboard field is left empty.
TypingPlan::Plan dotoolPlan(const QString &layout)
{
    TypingPlan::Facts facts;
    facts.session = TypingPlan::Session::X11;
    facts.installed = {QStringLiteral("dotool")};
    facts.uinputWritable = true;
    facts.keyboard = {layout, {}};
    return TypingPlan::plan(facts);
}

} // namespace

class TestTryTyping final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Each check skips the whole test case rather than failing it when the X display or the
        // driver's tools are missing.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Typing needs an X display; set DISPLAY (scripts/test starts one).");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("The stand-in driver types with xdotool, which is not installed.");
        if (QStandardPaths::findExecutable(QStringLiteral("xmodmap")).isEmpty())
            QSKIP("The stand-in driver maps characters with xmodmap, which is not installed.");
        QVERIFY(m_bin.isValid());
        const QString script = m_bin.filePath(QStringLiteral("dotool"));
        // The driver script is copied into m_bin under the name dotool, so a PATH starting with
        // m_bin finds it first. Its permissions are then set to owner read, write and execute.
        QVERIFY(QFile::copy(QStringLiteral(TARNIK_SOURCE_DIR "/tests/shell/standin/dotool"), script));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void sentenceArrives_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("exact");
        // STANDIN_KEYBOARD is set to "de" in the test, so "de" matches the keyboard and "us" does
        // not.
        QTest::newRow("the keyboard's layout") << "de" << true;
        QTest::newRow("a wrong layout") << "us" << false;
    }

    void sentenceArrives()
    {
        QFETCH(QString, layout);
        QFETCH(bool, exact);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // PATH is cut down to m_bin plus the system folders, so the copied script is used rather
        // than any installed dotool.
        environment.insert(QStringLiteral("PATH"), m_bin.path() + QStringLiteral(":/usr/bin:/bin"));
        environment.insert(QStringLiteral("STANDIN_KEYBOARD"), QStringLiteral("de"));

        TryTyping window(dotoolPlan(layout), environment);
        QSignalSpy finished(&window, &TryTyping::finished);
        window.start();
        // Typing runs asynchronously. The check polls while processing events, for up to 30000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        // The first argument of finished says whether the sentence arrived exactly.
        QCOMPARE(finished.first().first().toBool(), exact);
        if (exact) {
            QCOMPARE(window.field()->text(), TryTyping::sentence());
            QVERIFY2(window.result()->text().startsWith(QStringLiteral("The sentence arrived exactly")),
                     qPrintable(window.result()->text()));
        } else {
            QCOMPARE(window.field()->text(), QStringLiteral("Yürich: größer, 1–2 €; zes/yéro"));
            // The difference is at the very first word, so the text before it is quoted as empty.
            QVERIFY2(window.result()->text().startsWith(QStringLiteral("The sentence arrived changed: after \"\" it "
                                                                       "should read \"Zürich\" but reads \"Yürich\".")),
                     qPrintable(window.result()->text()));
            QVERIFY(window.result()->text().contains(QStringLiteral("(us as Tarnik read it)")));
        }
        // The "again" button is checked in both rows, so a mismatch must leave retrying possible
        // just as an exact result does.
        QVERIFY(window.againButton()->isEnabled());
    }

    // Pasting: the sentence goes on the clipboard, the driver presses Ctrl+V, and the
    // clipboard holds its earlier text again afterwards.
    void sentencePasted()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), m_bin.path() + QStringLiteral(":/usr/bin:/bin"));
        environment.insert(QStringLiteral("STANDIN_KEYBOARD"), QStringLiteral("de"));
        // Seeds the clipboard with known text so that its restoration after pasting can be
        // checked.
        QGuiApplication::clipboard()->setText(QStringLiteral("the user's own words"));
        TypingPlan::Plan plan = dotoolPlan(QStringLiteral("de"));
        plan.paste = true;
        TryTyping window(plan, environment);
        QSignalSpy finished(&window, &TryTyping::finished);
        window.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QVERIFY2(finished.first().first().toBool(), qPrintable(window.result()->text()));
        QCOMPARE(window.field()->text(), TryTyping::sentence());
        // With pasting, the whole result text is compared, not only its start.
        QCOMPARE(window.result()->text(), QStringLiteral("The sentence arrived exactly: dotool pastes right here."));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own words"));
    }

    void nothingToTypeWith()
    {
        // A Wayland GNOME session with nothing installed gives a plan with no way to type.
        TypingPlan::Facts facts;
        facts.session = TypingPlan::Session::Wayland;
        facts.desktop = TypingPlan::Desktop::Gnome;
        TryTyping window(TypingPlan::plan(facts));
        QSignalSpy finished(&window, &TryTyping::finished);
        window.start();
        // The count is checked without waiting, so start() must emit finished before it returns
        // when there is nothing to type with.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(window.result()->text().contains(QStringLiteral("install dotool or eitype")));
        QVERIFY(window.field()->text().isEmpty());
    }

    // A driver that fails says so, with its last line of errors.
    void failingDriver()
    {
        // A private folder whose only dotool writes one error line and exits with status 3. PATH
        // holds nothing else.
        QTemporaryDir bin;
        QFile script(bin.filePath(QStringLiteral("dotool")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho 'dotool: cannot open /dev/uinput' >&2\nexit 3\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), bin.path());
        TryTyping window(dotoolPlan(QStringLiteral("de")), environment);
        QSignalSpy finished(&window, &TryTyping::finished);
        window.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        // The expected message quotes the exit status and the stderr line, ending with a period
        // and a hint.
        QCOMPARE(window.result()->text(), QStringLiteral("dotool failed (exit status 3): dotool: cannot open "
                                                         "/dev/uinput. Check that it can type in this session."));
    }

private:
    QTemporaryDir m_bin;
};

// A hand-written main so that the platform can be chosen before QApplication exists.
int main(int argc, char **argv)
{
    // Without a display the xcb plugin cannot start; the typing tests then skip.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A widgets application is needed because TryTyping is a window holding a line edit, a label
    // and a button.
    QApplication app(argc, argv);
    TestTryTyping test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_trytyping.moc"
