// The unsaid-number guard: reading spoken and written numbers out of the
// transcript, and checking the digit runs of the answer against them.

#include "unsaidnumberguard.h"

#include <QTest>

namespace {

QString repeated(const QString &piece, int times)
{
    QStringList pieces;
    for (int i = 0; i < times; ++i)
        pieces.append(piece);
    return pieces.join(u' ');
}

} // namespace

class TestUnsaidNumberGuard final : public QObject {
    Q_OBJECT

private slots:
    void unsaidNumbers_data();
    void unsaidNumbers();
    void said_data();
    void said();
    void againstItself_data();
    void againstItself();
    void withoutThousandsSeparators_data();
    void withoutThousandsSeparators();
    void withoutListNumber_data();
    void withoutListNumber();
    void asciiWords_data();
    void asciiWords();
    void withoutLeadingZeros_data();
    void withoutLeadingZeros();
};

void TestUnsaidNumberGuard::unsaidNumbers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QStringList>("unsaid");

    const QStringList none;
    QTest::newRow("twenty five") << "25" << "twenty five" << none;
    QTest::newRow("year in pairs") << "In 1984." << "in nineteen eighty four" << none;
    QTest::newRow("phone number with dash") << "555-1212" << "five five five one two one two" << none;
    QTest::newRow("phone number joined") << "5551212" << "five five five one two one two" << none;
    QTest::newRow("oh is zero") << "505" << "five oh five" << none;
    QTest::newRow("double oh seven") << "007" << "double oh seven" << none;
    QTest::newRow("hundred and") << "105" << "one hundred and five" << none;
    QTest::newRow("a thousand with separator") << "1,000" << "a thousand" << none;
    QTest::newRow("a hundred") << "100" << "a hundred" << none;
    QTest::newRow("a million") << "1000000" << "a million" << none;
    QTest::newRow("millions and thousands") << "1,200,000" << "one million two hundred thousand" << none;
    QTest::newRow("point five") << "3.5" << "three point five" << none;
    QTest::newRow("ordinal first") << "1st" << "first" << none;
    QTest::newRow("second counts as two") << "2" << "the second" << none;
    QTest::newRow("compound ordinal") << "21st" << "twenty first" << none;
    QTest::newRow("year with and") << "2024" << "two thousand and twenty four" << none;
    QTest::newRow("year in two tens") << "2024" << "twenty twenty four" << none;
    QTest::newRow("list numbers removed") << "1. Milk\n2. Eggs" << "milk eggs" << none;
    QTest::newRow("list numbers with parenthesis and indent") << "  1)\tMilk\n\t2) Eggs" << "milk eggs" << none;
    QTest::newRow("number after text is looked up") << "Step 1. Milk" << "milk" << QStringList{"1"};
    QTest::newRow("no blank after list number") << "1.5 kg" << "kilos" << QStringList{"1", "5"};
    QTest::newRow("zeros are never unsaid") << "0, 00 and 000" << "nothing" << none;
    QTest::newRow("separator in transcript and answer") << "1,000" << "about 1,000 people" << none;
    QTest::newRow("separator in transcript only") << "1000" << "about 1,000 people" << none;
    QTest::newRow("version two point oh") << "version 2.0" << "version two" << none;
    QTest::newRow("repetitions reported") << "42, 42 and 42" << "call me" << QStringList{"42", "42", "42"};
    QTest::newRow("in order of appearance") << "7 then 9\n8" << "seven" << QStringList{"9", "8"};
    QTest::newRow("fewer than three digits after comma") << "1,23" << "one two" << QStringList{"23"};
    QTest::newRow("separator joins spoken digits") << "1,234" << "one two three four" << none;
    QTest::newRow("leading zeros of a said number") << "0042" << "forty two" << none;
    QTest::newRow("written digits in the transcript") << "101" << "room 101" << none;
    QTest::newRow("written digits lose their zeros") << "7" << "agent 007" << none;
    QTest::newRow("digits inside a transcript word") << "3" << "an mp3 file" << none;
    QTest::newRow("written digits break a spoken run") << "56" << "five 5 six" << QStringList{"56"};
    QTest::newRow("other words break a spoken run") << "56" << "five or six" << QStringList{"56"};
    QTest::newRow("and keeps a spoken run going") << "56" << "five and six" << none;
    QTest::newRow("a before a plain word is no number") << "1" << "a five" << QStringList{"1"};
    QTest::newRow("sixteen characters of spoken digits")
        << "1234567891234567" << "one two three four five six seven eight nine one two three four five six seven"
        << none;
    QTest::newRow("seventeen characters of spoken digits")
        << "12345678912345678"
        << "one two three four five six seven eight nine one two three four five six seven eight"
        << QStringList{"12345678912345678"};
    QTest::newRow("joining stops only once 16 characters are reached")
        << repeated("123", 6).remove(u' ') << repeated("one hundred twenty three", 6) << none;
    QTest::newRow("joining stops after 16 characters")
        << repeated("123", 7).remove(u' ') << repeated("one hundred twenty three", 7)
        << QStringList{repeated("123", 7).remove(u' ')};
    QTest::newRow("wrapped value read back") << "7766279631452241920" << repeated("one", 1) + " " + repeated("hundred", 10)
                                             << none;
    QTest::newRow("non-ASCII digits are no digits") << QStringLiteral("٣ and ３") << "three" << none;
    QTest::newRow("empty answer") << "" << "one" << none;
    QTest::newRow("empty transcript") << "9" << "" << QStringList{"9"};
}

void TestUnsaidNumberGuard::unsaidNumbers()
{
    QFETCH(QString, answer);
    QFETCH(QString, transcript);
    QFETCH(QStringList, unsaid);
    QCOMPARE(UnsaidNumberGuard::unsaidNumbers(answer, transcript), unsaid);
}

void TestUnsaidNumberGuard::said_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("each word and the whole") << "twenty five" << QStringList{"20", "5", "25"} << QStringList{"205"};
    QTest::newRow("pairs and their join") << "nineteen eighty four"
                                          << QStringList{"19", "80", "4", "84", "1984"} << QStringList{"1980", "194"};
    QTest::newRow("every stretch of spoken digits") << "one two three four"
                                                    << QStringList{"12", "123", "1234", "234", "34"}
                                                    << QStringList{"13", "24"};
    QTest::newRow("hundred counts one as one") << "one hundred" << QStringList{"1", "100"} << QStringList{"1100"};
    QTest::newRow("hundred multiplies the group") << "three hundred" << QStringList{"300"} << QStringList{};
    QTest::newRow("scale after a scale adds nothing") << "nine billion billion" << QStringList{"9000000000"}
                                                      << QStringList{"9000000000000000000"};
    QTest::newRow("ten hundreds wrap around") << "one " + repeated("hundred", 10)
                                              << QStringList{"7766279631452241920"} << QStringList{};
    QTest::newRow("wrapped value is written with its sign") << "two " + repeated("hundred", 10)
                                                            << QStringList{"-2914184810805067776"} << QStringList{};
    QTest::newRow("digits with letters give their runs") << "b12c3" << QStringList{"12", "3"} << QStringList{"123"};
    QTest::newRow("written number with its zeros and without") << "007" << QStringList{"007", "7"} << QStringList{};
    QTest::newRow("teen after unit completes") << "one eleven" << QStringList{"1", "11", "111"} << QStringList{"12"};
    QTest::newRow("upper case words") << "TWENTY-ONE" << QStringList{"21"} << QStringList{};
}

void TestUnsaidNumberGuard::said()
{
    QFETCH(QString, transcript);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    const QSet<QString> said = UnsaidNumberGuard::saidNumbers(transcript);
    for (const QString &number : present)
        QVERIFY2(said.contains(number), qPrintable(number));
    for (const QString &number : absent)
        QVERIFY2(!said.contains(number), qPrintable(number));
}

void TestUnsaidNumberGuard::againstItself_data()
{
    QTest::addColumn<QString>("transcript");

    QTest::newRow("separators") << "we sold 1,000,000 units, 1,2,345 and 12,34";
    QTest::newRow("list numbers") << "1. milk\n2) eggs 3. more";
    QTest::newRow("mixed") << "room 0042 at 7,5 past 4th and mp3 1984";
}

void TestUnsaidNumberGuard::againstItself()
{
    QFETCH(QString, transcript);
    QCOMPARE(UnsaidNumberGuard::unsaidNumbers(transcript, transcript), QStringList());
}

void TestUnsaidNumberGuard::withoutThousandsSeparators_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("millions") << "1,000,000" << "1000000";
    QTest::newRow("deletion makes a match further left") << "1,2,345" << "12345";
    QTest::newRow("chain to the left") << "9,8,7,654" << "987654";
    QTest::newRow("fewer than three digits stay") << "1,23 and 12,34" << "1,23 and 12,34";
    QTest::newRow("last group short") << "12,345,67" << "12345,67";
    QTest::newRow("no digit before") << ",123 a,123" << ",123 a,123";
    QTest::newRow("double comma") << "1,,234" << "1,,234";
    QTest::newRow("inside a word") << "a1,234b" << "a1234b";
    QTest::newRow("four digits after") << "1,2345" << "12345";
    QTest::newRow("no commas") << "plain 1000" << "plain 1000";
}

void TestUnsaidNumberGuard::withoutThousandsSeparators()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(UnsaidNumberGuard::withoutThousandsSeparators(text), expected);
}

void TestUnsaidNumberGuard::withoutListNumber_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("full stop") << "1. Milk" << "Milk";
    QTest::newRow("parenthesis, tab, indent") << "  12)\t Eggs" << "Eggs";
    QTest::newRow("no blank after") << "1.5 kg" << "1.5 kg";
    QTest::newRow("text before") << "Step 1. Milk" << "Step 1. Milk";
    QTest::newRow("nothing after the mark") << "1." << "1.";
    QTest::newRow("only blanks after") << "1.  " << "";
    QTest::newRow("no digits") << ". x" << ". x";
    QTest::newRow("other mark") << "1: x" << "1: x";
    QTest::newRow("no-break space is no blank") << QStringLiteral("1.\u00a0x") << QStringLiteral("1.\u00a0x");
}

void TestUnsaidNumberGuard::withoutListNumber()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(UnsaidNumberGuard::withoutListNumber(line), expected);
}

void TestUnsaidNumberGuard::asciiWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("keepLetters");
    QTest::addColumn<QStringList>("words");

    QTest::newRow("letters lower-cased") << "Hello, World 42!" << true << QStringList{"hello", "world", "42"};
    QTest::newRow("digits only") << "Hello, World 42!" << false << QStringList{"42"};
    QTest::newRow("accent ends a word") << QStringLiteral("café2go") << true << QStringList{"caf", "2go"};
    QTest::newRow("letters end digit runs") << "A1b22" << false << QStringList{"1", "22"};
    QTest::newRow("emoji ends a word") << QStringLiteral("1😀2") << false << QStringList{"1", "2"};
    QTest::newRow("empty") << "" << true << QStringList{};
}

void TestUnsaidNumberGuard::asciiWords()
{
    QFETCH(QString, text);
    QFETCH(bool, keepLetters);
    QFETCH(QStringList, words);
    QCOMPARE(UnsaidNumberGuard::asciiWords(text, keepLetters), words);
}

void TestUnsaidNumberGuard::withoutLeadingZeros_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("leading zeros") << "007" << "7";
    QTest::newRow("only zeros") << "000" << "";
    QTest::newRow("trailing zeros stay") << "100" << "100";
    QTest::newRow("empty") << "" << "";
}

void TestUnsaidNumberGuard::withoutLeadingZeros()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(UnsaidNumberGuard::withoutLeadingZeros(text), expected);
}

QTEST_GUILESS_MAIN(TestUnsaidNumberGuard)
#include "tst_unsaidnumberguard.moc"
