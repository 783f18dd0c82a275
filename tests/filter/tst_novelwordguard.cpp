// The novel-word guard: folding, the substring search over the whole transcript,
// and the tolerance of at most a quarter of new words.

#include "novelwordguard.h"
#include "wordfinder.h"

#include <QTest>

class TestNovelWordGuard final : public QObject {
    Q_OBJECT

private slots:
    void novelWords_data();
    void novelWords();
    void exempt_data();
    void exempt();
    void againstItself_data();
    void againstItself();
    void refuses_data();
    void refuses();
    void occurring_data();
    void occurring();
};

void TestNovelWordGuard::novelWords_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<qint64>("novel");
    QTest::addColumn<qint64>("total");

    QTest::newRow("case and punctuation only") << "Hello, World! How are you?" << "hello world how are you" << 0LL << 5LL;
    QTest::newRow("joined words") << "icecream" << "ice cream" << 0LL << 1LL;
    QTest::newRow("split words") << "ice cream" << "icecream" << 0LL << 2LL;
    QTest::newRow("word straddling two transcript words") << "therapist" << "the rapist" << 0LL << 1LL;
    QTest::newRow("contraction pieces found") << "we don't go" << "we do not go" << 0LL << 4LL;
    QTest::newRow("contraction pieces new") << "I won't go" << "i will go" << 2LL << 4LL;
    QTest::newRow("accented word by its ASCII pieces") << QStringLiteral("café") << "a nice cafe" << 0LL << 1LL;
    QTest::newRow("accented piece not said") << QStringLiteral("café") << "a nice place" << 1LL << 1LL;
    QTest::newRow("accent splits the word") << QStringLiteral("naïve") << "na ve" << 0LL << 2LL;
    QTest::newRow("transcript accents separate nothing") << "cafe" << QStringLiteral("caféé cafe") << 0LL << 1LL;
    QTest::newRow("digits only are exempt") << "42 and 1984" << "and" << 0LL << 3LL;
    QTest::newRow("ordinal in digits is novel") << "4th" << "fourth" << 1LL << 1LL;
    QTest::newRow("ordinal in digits said") << "the 4th" << "the 4th" << 0LL << 2LL;
    QTest::newRow("punctuation only") << "... !! --" << "anything" << 0LL << 0LL;
    QTest::newRow("empty answer") << "" << "hello" << 0LL << 0LL;
    QTest::newRow("empty transcript") << "new words" << "" << 2LL << 2LL;
    QTest::newRow("repetitions count") << "zebra zebra zebra hello" << "hello" << 3LL << 4LL;
    QTest::newRow("other scripts are not words") << QStringLiteral("привет 日本 ok") << "ok" << 0LL << 1LL;
    QTest::newRow("emoji separates") << QStringLiteral("ok😀go") << "ok go" << 0LL << 2LL;
    QTest::newRow("four new among sixteen")
        << "one two three four five six seven eight nine ten eleven twelve alpha beta gamma delta"
        << "one two three four five six seven eight nine ten eleven twelve" << 4LL << 16LL;
}

void TestNovelWordGuard::novelWords()
{
    QFETCH(QString, answer);
    QFETCH(QString, transcript);
    QFETCH(qint64, novel);
    QFETCH(qint64, total);

    const NovelWords count = NovelWordGuard::novelWords(answer, transcript);
    QCOMPARE(count.novel, novel);
    QCOMPARE(count.total, total);
}

using Ranges = QList<std::pair<qsizetype, qsizetype>>;

void TestNovelWordGuard::exempt_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<Ranges>("exempt");
    QTest::addColumn<qint64>("novel");
    QTest::addColumn<qint64>("total");

    const QString answer = QStringLiteral("Ask Jen about Kubernetes on the kubectl cluster.");
    const QString transcript = QStringLiteral("ask jen about cooper netties on the cube cuddle cluster");
    QTest::newRow("none") << answer << transcript << Ranges() << 2LL << 8LL;
    QTest::newRow("both listed words") << answer << transcript << Ranges{{14, 24}, {32, 39}} << 0LL << 8LL;
    QTest::newRow("one of them") << answer << transcript << Ranges{{14, 24}} << 1LL << 8LL;
    QTest::newRow("a possessive's s is judged as ever") << QStringLiteral("Zed's") << "it's" << Ranges{{0, 3}} << 0LL
                                                       << 2LL;
    QTest::newRow("accented word: all its pieces") << QStringLiteral("Zoëy x") << "" << Ranges{{0, 4}} << 1LL << 3LL;
    QTest::newRow("a range between words exempts nothing") << "alpha beta" << "" << Ranges{{5, 6}} << 2LL << 2LL;
}

void TestNovelWordGuard::exempt()
{
    QFETCH(QString, answer);
    QFETCH(QString, transcript);
    QFETCH(Ranges, exempt);
    QFETCH(qint64, novel);
    QFETCH(qint64, total);

    const NovelWords count = NovelWordGuard::novelWords(answer, transcript, exempt);
    QCOMPARE(count.novel, novel);
    QCOMPARE(count.total, total);
}

void TestNovelWordGuard::againstItself_data()
{
    QTest::addColumn<QString>("transcript");

    QTest::newRow("plain") << "so I think we should meet on Tuesday";
    QTest::newRow("accents and contractions") << QStringLiteral("I don't like the café's crème brûlée");
    QTest::newRow("mixed scripts") << QStringLiteral("Tokyo 東京 is big, isn't it?");
}

void TestNovelWordGuard::againstItself()
{
    QFETCH(QString, transcript);
    QCOMPARE(NovelWordGuard::novelWords(transcript, transcript).novel, 0);
}

void TestNovelWordGuard::refuses_data()
{
    QTest::addColumn<qint64>("novel");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<bool>("refused");

    QTest::newRow("4 of 16") << 4LL << 16LL << false;
    QTest::newRow("4 of 15") << 4LL << 15LL << true;
    QTest::newRow("5 of 20") << 5LL << 20LL << false;
    QTest::newRow("5 of 19") << 5LL << 19LL << true;
    QTest::newRow("3 of 3") << 3LL << 3LL << false;
    QTest::newRow("4 of 4") << 4LL << 4LL << true;
    QTest::newRow("0 of 0") << 0LL << 0LL << false;
}

void TestNovelWordGuard::refuses()
{
    QFETCH(qint64, novel);
    QFETCH(qint64, total);
    QFETCH(bool, refused);
    QCOMPARE(NovelWordGuard::refuses({novel, total}), refused);
}

void TestNovelWordGuard::occurring_data()
{
    QTest::addColumn<QList<QByteArray>>("words");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<bool>>("found");

    QTest::newRow("classic overlaps") << QList<QByteArray>{"he", "she", "his", "hers"} << QByteArray("ushers")
                                      << QList<bool>{true, true, false, true};
    QTest::newRow("match only through a failure link") << QList<QByteArray>{"aab", "ab", "b"} << QByteArray("aaab")
                                                       << QList<bool>{true, true, true};
    QTest::newRow("prefix of a word but not the word") << QList<QByteArray>{"abcd", "bc", "cde"}
                                                       << QByteArray("xabcdy") << QList<bool>{true, true, false};
    QTest::newRow("word longer than the text") << QList<QByteArray>{"abc"} << QByteArray("ab") << QList<bool>{false};
    QTest::newRow("at the very end") << QList<QByteArray>{"yz", "z"} << QByteArray("abcxyz") << QList<bool>{true, true};
    QTest::newRow("empty text") << QList<QByteArray>{"a", ""} << QByteArray() << QList<bool>{false, true};
    QTest::newRow("duplicates") << QList<QByteArray>{"ab", "ab", "ba"} << QByteArray("abc")
                                << QList<bool>{true, true, false};
    QTest::newRow("no words") << QList<QByteArray>{} << QByteArray("abc") << QList<bool>{};
}

void TestNovelWordGuard::occurring()
{
    QFETCH(QList<QByteArray>, words);
    QFETCH(QByteArray, text);
    QFETCH(QList<bool>, found);
    QCOMPARE(WordFinder::occurring(words, text), found);
}

QTEST_GUILESS_MAIN(TestNovelWordGuard)
#include "tst_novelwordguard.moc"
