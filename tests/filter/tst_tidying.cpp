// Tidying of a raw transcript: special tokens, think tags and repeated copies.

#include "tidying.h"

#include <QTest>

class TestTidying final : public QObject {
    Q_OBJECT

private slots:
    void tidied_data();
    void tidied();
    void collapsingRepeats_data();
    void collapsingRepeats();
    void isBlank_data();
    void isBlank();
};

void TestTidying::tidied_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("expected");

    QTest::newRow("end of text token") << "Hello<|endoftext|>" << "Hello";
    QTest::newRow("tokens around a turn") << "<|im_start|>user\nhi there<|im_end|>" << "user\nhi there";
    QTest::newRow("token spanning a line break") << "<|a\nb|>hello" << "hello";
    QTest::newRow("empty token") << "x<||>y" << "xy";
    QTest::newRow("surroundings not joined or spaced") << "one <|t|> two" << "one  two";
    QTest::newRow("stray less-than and bar") << "a <| b and c | d" << "a <| b and c | d";
    QTest::newRow("bar inside is no token") << "x<|a|b|>y" << "x<|a|b|>y";
    QTest::newRow("less-than inside is no token") << "x<|a<b|>y" << "x<|a<b|>y";
    QTest::newRow("think tags go, their text stays") << "<think>hmm</think>Hello" << "hmmHello";
    QTest::newRow("upper-case think tag stays") << "<THINK>hmm</THINK>" << "<THINK>hmm</THINK>";
    QTest::newRow("tokens before think tags") << "<|<think>|>" << "<||>";
    QTest::newRow("tidying then collapsing") << "Thank you.<|endoftext|> Thank you." << "Thank you.";
    QTest::newRow("non-ASCII inside a token") << QStringLiteral("a<|é😀|>b") << "ab";
    QTest::newRow("plain text untouched") << "  spaced\tout \n" << "  spaced\tout \n";
}

void TestTidying::tidied()
{
    QFETCH(QString, transcript);
    QFETCH(QString, expected);
    QCOMPARE(Tidying::tidied(transcript), expected);
}

void TestTidying::collapsingRepeats_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("three copies") << "Thank you. Thank you. Thank you." << "Thank you.";
    QTest::newRow("copies differ in case and punctuation") << "Thank you. thank you!" << "Thank you.";
    QTest::newRow("last copy unpunctuated") << "Thank you. Thank you" << "Thank you.";
    QTest::newRow("no sentence end between copies") << "Thank you thank you" << "Thank you thank you";
    QTest::newRow("period one") << "Go. Go. Go. Go." << "Go.";
    QTest::newRow("mixed sentence ends") << "Go! Go? Go" << "Go!";
    QTest::newRow("three words, no period fits") << "Yes. Yes. No." << "Yes. Yes. No.";
    QTest::newRow("period not dividing the count") << "A. B. A. B. A." << "A. B. A. B. A.";
    QTest::newRow("line break between copies") << "Call me later.\nCall me later." << "Call me later.";
    QTest::newRow("odd spacing of the first copy is not kept")
        << "  Call\t me   later.\n\nCall me later.  " << "Call me later.";
    QTest::newRow("dash has an empty key") << "Thank you. — Thank you." << "Thank you. — Thank you.";
    QTest::newRow("smallest fitting period, not smallest key period")
        << "a b a b. a b a b." << "a b a b.";
    QTest::newRow("three sentences twice") << "a. b. c. a. b. c." << "a. b. c.";
    QTest::newRow("one word unchanged") << "  Hello  \n" << "  Hello  \n";
    QTest::newRow("white space only unchanged") << " \n\t " << " \n\t ";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("digits are keys") << "1. 1." << "1.";
    QTest::newRow("accented letters are letters") << QStringLiteral("Ça va. ça va.") << QStringLiteral("Ça va.");
    QTest::newRow("full lower-casing does not fold sharp s")
        << QStringLiteral("Straße. STRASSE.") << QStringLiteral("Straße. STRASSE.");
    QTest::newRow("dotted capital I lower-cases to two characters")
        << QStringLiteral("İyi. i\u0307yi.") << QStringLiteral("İyi.");
    QTest::newRow("letters beyond the basic plane")
        << QStringLiteral("𝐀𝐁 go. 𝐀𝐁 go.") << QStringLiteral("𝐀𝐁 go.");
    QTest::newRow("emoji word has an empty key") << QStringLiteral("😀. 😀.") << QStringLiteral("😀. 😀.");
    QTest::newRow("no-break space separates words")
        << QStringLiteral("Thank\u00a0you. Thank you.") << QStringLiteral("Thank you.");
    QTest::newRow("ideographic space separates words")
        << QStringLiteral("Thank\u3000you. Thank you.") << QStringLiteral("Thank you.");
    QTest::newRow("word joiner is not a space")
        << QStringLiteral("Thank\u2060you. Thank you.") << QStringLiteral("Thank\u2060you. Thank you.");
}

void TestTidying::collapsingRepeats()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Tidying::collapsingRepeats(text), expected);
}

void TestTidying::isBlank_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank");

    QTest::newRow("empty") << "" << true;
    QTest::newRow("spaces and line feeds") << "  \n\n " << true;
    QTest::newRow("Unicode spaces") << QStringLiteral("\u00a0\u2028\u3000\r\t") << true;
    QTest::newRow("one letter") << "  a " << false;
    QTest::newRow("zero-width space is not white space") << QStringLiteral("\u200b") << false;
}

void TestTidying::isBlank()
{
    QFETCH(QString, text);
    QFETCH(bool, blank);
    QCOMPARE(Tidying::isBlank(text), blank);
}

QTEST_GUILESS_MAIN(TestTidying)
#include "tst_tidying.moc"
