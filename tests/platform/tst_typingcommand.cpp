// How each typing driver is run for one text, as the speech engine runs it: the
// arguments, what goes to its standard input and the layout in its environment.

#include "platform/typingcommand.h"

#include <QTest>

// Checks the command TypingCommand builds for each typing driver: forDriver for typing a text and
// pasteKeys for a paste keystroke, comparing program, arguments, standard input and environment.
// Each test fills a TypingPlan::Plan with the layout and variant the driver should see, then
// inspects the returned run. That run must be empty for eitype when pasting, and for clipboard and
// xclip when typing. The dotool rows show the text moving to standard input as commands instead of
// arguments.
class TestTypingCommand final : public QObject {
    Q_OBJECT

private slots:
    void forDriver_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("variables");  // NAME=value the run adds

        // wtype and eitype expect "--" before the text, so text starting with a dash is not read
        // as an option; ydotool puts the text after "type --".
        QTest::newRow("wtype: text after --, a leading dash stays text")
            << "wtype" << "-k Return" << QStringList{"--", "-k Return"} << QByteArray() << QStringList{};
        QTest::newRow("ydotool") << "ydotool" << "yes/zéro" << QStringList{"type", "--", "yes/zéro"} << QByteArray()
                                 << QStringList{};
        QTest::newRow("eitype with its layout")
            << "eitype" << "Zürich" << QStringList{"--", "Zürich"} << QByteArray()
            << QStringList{"XKB_DEFAULT_LAYOUT=de"};
        QTest::newRow("dotool: commands on standard input, layout and variant in the environment")
            << "dotool" << "Zürich" << QStringList{} << QByteArray("type Z\xc3\xbcrich\n")
            << QStringList{"DOTOOL_XKB_LAYOUT=de", "DOTOOL_XKB_VARIANT=nodeadkeys"};
        // A newline in the text becomes its own "key enter" line, and the rest is typed again, so
        // dictated text cannot start a dotool command of its own.
        QTest::newRow("dotool: a line break is Enter, never a second command")
            << "dotool" << "one\nkey ctrl+alt+Delete" << QStringList{}
            << QByteArray("type one\nkey enter\ntype key ctrl+alt+Delete\n")
            << QStringList{"DOTOOL_XKB_LAYOUT=de", "DOTOOL_XKB_VARIANT=nodeadkeys"};
    }

    void forDriver()
    {
        QFETCH(QString, driver);
        QFETCH(QString, text);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QStringList, variables);
        TypingPlan::Plan plan;
        plan.driverOrder = {driver};
        plan.dotoolLayout = plan.eitypeLayout = QStringLiteral("de");
        plan.dotoolVariant = QStringLiteral("nodeadkeys");
        // The base environment already holds a layout of fr; the expected de shows that the plan's
        // values replace the user's.
        QProcessEnvironment base;
        base.insert(QStringLiteral("DOTOOL_XKB_LAYOUT"), QStringLiteral("fr"));  // the user's own, overridden
        const auto run = TypingCommand::forDriver(driver, QStringLiteral("/usr/bin/") + driver, plan, text, base);
        QVERIFY(run);
        QCOMPARE(run->program, QStringLiteral("/usr/bin/") + driver);
        QCOMPARE(run->arguments, arguments);
        QCOMPARE(run->input, input);
        // Each expected NAME=value is split at its first '=', and only those names are checked;
        // other variables in the run's environment are not compared.
        for (const QString &variable : variables)
            QCOMPARE(run->environment.value(variable.section(QLatin1Char('='), 0, 0)), variable.section(QLatin1Char('='), 1));
    }

    void pasteKeys_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("wtype") << "wtype" << QStringList{"-M", "ctrl", "v", "-m", "ctrl"} << QByteArray();
        // Each ydotool code is pressed before the inner one and released after it, so the first is
        // held while the second goes down and up.
        QTest::newRow("ydotool") << "ydotool" << QStringList{"key", "29:1", "47:1", "47:0", "29:0"} << QByteArray();
        QTest::newRow("dotool") << "dotool" << QStringList{} << QByteArray("key ctrl+v\n");
    }

    void pasteKeys()
    {
        QFETCH(QString, driver);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        TypingPlan::Plan plan;
        plan.dotoolLayout = QStringLiteral("de");
        const auto run = TypingCommand::pasteKeys(driver, QStringLiteral("/usr/bin/") + driver, plan, {});
        QVERIFY(run);
        QCOMPARE(run->arguments, arguments);
        QCOMPARE(run->input, input);
        // eitype gets no paste run at all.
        QVERIFY(!TypingCommand::pasteKeys(QStringLiteral("eitype"), QStringLiteral("/usr/bin/eitype"), plan, {}));
    }

    // Clipboard helpers are not typing drivers: forDriver returns nothing for them even when given
    // a program path.
    void clipboardIsNoDriver()
    {
        TypingPlan::Plan plan;
        QVERIFY(!TypingCommand::forDriver(QStringLiteral("clipboard"), QStringLiteral("/usr/bin/wl-copy"), plan,
                                          QStringLiteral("x"), {}));
        QVERIFY(!TypingCommand::forDriver(QStringLiteral("xclip"), QStringLiteral("/usr/bin/xclip"), plan,
                                          QStringLiteral("x"), {}));
    }
};

QTEST_GUILESS_MAIN(TestTypingCommand)
#include "tst_typingcommand.moc"
