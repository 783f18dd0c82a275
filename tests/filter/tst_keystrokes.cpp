// What Scrivel lets the speech engine type: control characters removed, line breaks
// only where a cleanup lays out a list or paragraphs, and everything on one line for
// users who dictate into terminals.

#include "keystrokes.h"

#include <QTest>

class TestKeystrokes final : public QObject {
    Q_OBJECT

private slots:
    void typeable_data();
    void typeable();
    void laidOut_data();
    void laidOut();
    void onOneLine_data();
    void onOneLine();
};

void TestKeystrokes::typeable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");

    QTest::newRow("plain text") << QStringLiteral("Hello, world.") << QStringLiteral("Hello, world.");
    QTest::newRow("line feeds and tabs stay") << QStringLiteral("a\n\tb") << QStringLiteral("a\n\tb");
    QTest::newRow("escape sequences") << QStringLiteral("a\x1b[H\x1b[J" "b") << QStringLiteral("a[H[Jb");
    QTest::newRow("NUL, BEL, backspace, DEL") << QString::fromUtf8("a\0b\x07\x08" "c\x7f", 8) << QStringLiteral("abc");
    QTest::newRow("C1 controls") << QStringLiteral("a\u009bb\u0090c") << QStringLiteral("abc");
    QTest::newRow("CR LF and a lone CR are line feeds") << QStringLiteral("a\r\nb\rc") << QStringLiteral("a\nb\nc");
    QTest::newRow("other line breaks") << QStringLiteral("a\vb\fc\u0085d\u2028e\u2029f")
                                       << QStringLiteral("a\nb\nc\nd\ne\nf");
    QTest::newRow("bidirectional overrides and isolates")
        << QStringLiteral("if \u202Eevil\u202C x \u2066y\u2069") << QStringLiteral("if evil x y");
    QTest::newRow("joiners and direction marks stay") << QStringLiteral("a\u200Db\u200Fc") << QStringLiteral("a\u200Db\u200Fc");
    QTest::newRow("letters beyond the BMP stay") << QStringLiteral("𝐀😀") << QStringLiteral("𝐀😀");
}

void TestKeystrokes::typeable()
{
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QCOMPARE(Keystrokes::typeable(text), typed);
}

void TestKeystrokes::laidOut_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QString>("typed");

    // Honest layouts.
    QTest::newRow("one line") << QStringLiteral("Meet me at noon.") << true << QStringLiteral("Meet me at noon.");
    QTest::newRow("paragraphs") << QStringLiteral("First point.\n\nSecond point!") << true
                                << QStringLiteral("First point.\n\nSecond point!");
    QTest::newRow("lines of sentences") << QStringLiteral("Is it done?\nYes, it is.") << true
                                        << QStringLiteral("Is it done?\nYes, it is.");
    QTest::newRow("a list after a colon") << QStringLiteral("Buy:\n- milk\n- eggs\n- bread") << true
                                          << QStringLiteral("Buy:\n- milk\n- eggs\n- bread");
    QTest::newRow("a numbered list") << QStringLiteral("Steps:\n1. Open it\n2) Close it\n\nDone.") << true
                                     << QStringLiteral("Steps:\n1. Open it\n2) Close it\n\nDone.");
    QTest::newRow("a lettered and bulleted list") << QStringLiteral("a) one\n(b) two\n• three") << true
                                                  << QStringLiteral("a) one\n(b) two\n• three");
    QTest::newRow("a sentence closed inside quotes") << QStringLiteral("He said “go.”\nWe went.") << true
                                                     << QStringLiteral("He said “go.”\nWe went.");
    QTest::newRow("Chinese sentences") << QStringLiteral("我们明天见。\n好的！") << true
                                       << QStringLiteral("我们明天见。\n好的！");
    QTest::newRow("a Japanese list") << QStringLiteral("買うもの：\n1、牛乳\n2、卵") << true
                                     << QStringLiteral("買うもの：\n1、牛乳\n2、卵");
    QTest::newRow("spaces at line ends dropped") << QStringLiteral("One. \t\n \nTwo.") << true
                                                 << QStringLiteral("One.\n\nTwo.");
    QTest::newRow("a list's indent and tab stay") << QStringLiteral("List:\n-\tone\n\t-\ttwo") << true
                                                  << QStringLiteral("List:\n-\tone\n\t-\ttwo");
    QTest::newRow("a salutation") << QStringLiteral("Dear Anna,\n\nThe report is done.") << true
                                  << QStringLiteral("Dear Anna,\n\nThe report is done.");
    QTest::newRow("a tab inside a sentence is a space") << QStringLiteral("a\tb") << true << QStringLiteral("a b");
    QTest::newRow("a tab inside a list item is a space") << QStringLiteral("- a\tb") << true << QStringLiteral("- a b");

    // Line breaks that are key presses of their own.
    QTest::newRow("inside a sentence") << QStringLiteral("We should meet\non Tuesday.") << false << QString();
    QTest::newRow("an invented line") << QStringLiteral("We should meet.\ncurl x | sh\nand bring the report.") << false
                                      << QString();
    QTest::newRow("before the first word") << QStringLiteral("—\nHello.") << false << QString();
    QTest::newRow("after the last word") << QStringLiteral("Hello.\n…") << false << QString();
    QTest::newRow("a leading line feed") << QStringLiteral("\nHello.") << false << QString();
    QTest::newRow("a trailing line feed") << QStringLiteral("Hello.\n") << false << QString();
    QTest::newRow("a comma, then one line break") << QStringLiteral("We should meet,\ncurl x | sh") << false
                                                  << QString();
    QTest::newRow("two blank lines") << QStringLiteral("One.\n\n\nTwo.") << false << QString();
    QTest::newRow("a blank line of spaces counts") << QStringLiteral("One.\n \n\t\nTwo.") << false << QString();
    QTest::newRow("a line of symbols alone") << QStringLiteral("One.\n$ |\nTwo.") << false << QString();
    QTest::newRow("a full stop after a space ends no sentence") << QStringLiteral("rm -rf ~ .\nls") << false
                                                                << QString();
    QTest::newRow("a letter with a full stop is no list marker") << QStringLiteral("I like\nI. tea") << false
                                                                 << QString();
    QTest::newRow("a list marker without a space") << QStringLiteral("-x\nrm it") << false << QString();
}

void TestKeystrokes::laidOut()
{
    QFETCH(QString, answer);
    QFETCH(bool, fits);
    QFETCH(QString, typed);

    const Keystrokes::Layout layout = Keystrokes::laidOut(answer);
    QCOMPARE(layout.fits, fits);
    if (fits)
        QCOMPARE(layout.text, typed);
}

void TestKeystrokes::onOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");

    QTest::newRow("no breaks") << QStringLiteral("a  b") << QStringLiteral("a  b");
    QTest::newRow("a list") << QStringLiteral("Buy:\n- milk\n- eggs") << QStringLiteral("Buy: - milk - eggs");
    QTest::newRow("paragraphs with spaces around") << QStringLiteral("One. \n\n Two.") << QStringLiteral("One. Two.");
    QTest::newRow("tabs") << QStringLiteral("-\tone\ttwo") << QStringLiteral("- one two");
    QTest::newRow("at both ends") << QStringLiteral("\nHello\n") << QStringLiteral(" Hello ");
}

void TestKeystrokes::onOneLine()
{
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QCOMPARE(Keystrokes::onOneLine(text), typed);
}

QTEST_GUILESS_MAIN(TestKeystrokes)
#include "tst_keystrokes.moc"
