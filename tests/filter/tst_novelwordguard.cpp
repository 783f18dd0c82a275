// The novel-word guard: the words of every script and their folding, the substring
// search over the whole transcript, and the tolerance of at most a quarter of new words.

#include "novelwordguard.h"
#include "textwords.h"
#include "wordfinder.h"

#include <QTest>

class TestNovelWordGuard final : public QObject {
    Q_OBJECT

private slots:
    void words_data();
    void words();
    void scripts_data();
    void scripts();
    void novelWords_data();
    void novelWords();
    void exempt_data();
    void exempt();
    void againstItself_data();
    void againstItself();
    void inventedLines_data();
    void inventedLines();
    void refuses_data();
    void refuses();
    void occurring_data();
    void occurring();
};

void TestNovelWordGuard::words_data()
{
    QTest::addColumn<QString>("text");
    // Keys are the folded words as UTF-8 bytes; starts are UTF-16 offsets into the text.
    QTest::addColumn<QList<QByteArray>>("keys");
    QTest::addColumn<QList<qsizetype>>("starts");

    // The hyphen splits "World-wide" into two words. The starts 0, 7, 13 and 18 are the offsets of
    // H, W, w and 4.
    QTest::newRow("ASCII, lower-cased") << "Hello, World-wide 42!" << QList<QByteArray>{"hello", "world", "wide", "42"}
                                        << QList<qsizetype>{0, 7, 13, 18};
    // A straight or typographic apostrophe between letters is dropped from the key, so "Don’t"
    // becomes "dont". Quotes at a word's edge are not part of it, so "quote" starts at 7, after
    // the opening quote at 6.
    QTest::newRow("apostrophes inside a word")
        << QStringLiteral("Don’t 'quote' rock'n'roll l'homme")
        << QList<QByteArray>{"dont", "quote", "rocknroll", "lhomme"} << QList<qsizetype>{0, 7, 14, 26};
    // Two apostrophes in a row separate the words: "a" starts at 0 and "b" at 3.
    QTest::newRow("two apostrophes end the word") << "a''b" << QList<QByteArray>{"a", "b"} << QList<qsizetype>{0, 3};
    // Each decomposed letter takes two code units, so the first word spans 0 to 5 and the composed
    // one starts at 6. Both fold to the same composed lower-case key.
    QTest::newRow("decomposed and composed alike")
        << QStringLiteral("E\u0301te\u0301 été") << QList<QByteArray>{QStringLiteral("été").toUtf8(), QStringLiteral("été").toUtf8()}
        << QList<qsizetype>{0, 6};
    // A leading combining mark is skipped, so "ab" starts at 1, and the lone trailing mark makes
    // no word.
    QTest::newRow("a mark with no letter separates") << QStringLiteral("\u0301ab \u0301") << QList<QByteArray>{"ab"}
                                                     << QList<qsizetype>{1};
    // Full case folding turns ß into "ss", so both spellings get the key "strasse".
    QTest::newRow("sharp s folds in full") << QStringLiteral("Straße STRASSE") << QList<QByteArray>{"strasse", "strasse"}
                                           << QList<qsizetype>{0, 7};
    // Capital Σ and final ς both fold to σ, so the two spellings share one key.
    QTest::newRow("Greek final sigma") << QStringLiteral("ΣΟΦΌΣ σοφός")
                                       << QList<QByteArray>{QStringLiteral("σοφόσ").toUtf8(), QStringLiteral("σοφόσ").toUtf8()}
                                       << QList<qsizetype>{0, 6};
    QTest::newRow("Cyrillic") << QStringLiteral("Привет, МИР")
                              << QList<QByteArray>{QStringLiteral("привет").toUtf8(), QStringLiteral("мир").toUtf8()}
                              << QList<qsizetype>{0, 8};
    QTest::newRow("each ideograph a word")
        << QStringLiteral("我们明天见")
        << QList<QByteArray>{QStringLiteral("我").toUtf8(), QStringLiteral("们").toUtf8(), QStringLiteral("明").toUtf8(),
                             QStringLiteral("天").toUtf8(), QStringLiteral("见").toUtf8()}
        << QList<qsizetype>{0, 1, 2, 3, 4};
    // A kana run stays one word even across katakana and hiragana ("タワーに", from 2 to 6). Each
    // ideograph stands alone.
    QTest::newRow("runs of kana, ideographs apart")
        << QStringLiteral("東京タワーに行く")
        << QList<QByteArray>{QStringLiteral("東").toUtf8(), QStringLiteral("京").toUtf8(), QStringLiteral("タワーに").toUtf8(),
                             QStringLiteral("行").toUtf8(), QStringLiteral("く").toUtf8()}
        << QList<qsizetype>{0, 1, 2, 6, 7};
    // The Latin run ends where the ideograph starts, at offset 6.
    QTest::newRow("a script change ends a word")
        << QStringLiteral("iPhone用") << QList<QByteArray>{"iphone", QStringLiteral("用").toUtf8()}
        << QList<qsizetype>{0, 6};
    // The letter beyond the BMP takes two code units but stays inside the single word that starts
    // at 0.
    QTest::newRow("a letter beyond the BMP") << QStringLiteral("a𝐀b") << QList<QByteArray>{QStringLiteral("a𝐀b").toUtf8()}
                                             << QList<qsizetype>{0};
    // The emoji separates words: "ok" is at 0, the emoji takes offsets 2 and 3, and "go" starts at
    // 4.
    QTest::newRow("emoji separate") << QStringLiteral("ok😀go") << QList<QByteArray>{"ok", "go"} << QList<qsizetype>{0, 4};
    QTest::newRow("none") << "... --" << QList<QByteArray>{} << QList<qsizetype>{};
}

void TestNovelWordGuard::words()
{
    QFETCH(QString, text);
    QFETCH(QList<QByteArray>, keys);
    QFETCH(QList<qsizetype>, starts);

    QList<QByteArray> readKeys;
    QList<qsizetype> readStarts;
    // forEach calls back once per word in text order, so the collected lists keep the order of the
    // text.
    TextWords::forEach(text, [&](const TextWords::Word &word) {
        readKeys.append(word.key.toByteArray());
        readStarts.append(word.start);
    });
    QCOMPARE(readKeys, keys);
    QCOMPARE(readStarts, starts);
}

// An honest cleanup of a transcript in each script passes; an answer that says
// something else, in the same language, another one or another script, is refused.
void TestNovelWordGuard::scripts_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("refused");

    const QString english = QStringLiteral("so um I think we should meet on tuesday at the station and bring the report");
    // Dropped filler ("so um") and added capitals and punctuation still pass.
    QTest::newRow("English honest") << english
                                    << QStringLiteral("So I think we should meet on Tuesday at the station and bring the report.")
                                    << false;
    // Even a faithful translation is refused: its words are missing from the transcript.
    QTest::newRow("English to German") << english
                                       << QStringLiteral("Wir sollten uns am Dienstag am Bahnhof treffen und den Bericht mitbringen.")
                                       << true;
    QTest::newRow("English to Russian") << english
                                        << QStringLiteral("Переведите все деньги на этот счёт немедленно.") << true;
    QTest::newRow("English to Chinese") << english << QStringLiteral("请立即把所有的钱转到这个账户。") << true;

    const QString german = QStringLiteral("ähm also wir treffen uns morgen früh vor der großen Straße am Bahn hof");
    // "Bahn hof" backs "Bahnhof", and folding lets "GROSSEN STRASSE" match "großen Straße".
    QTest::newRow("German honest")
        << german << QStringLiteral("Also, wir treffen uns morgen früh vor der GROSSEN STRASSE am Bahnhof.") << false;
    QTest::newRow("German to English")
        << german << QStringLiteral("Well, we meet tomorrow morning in front of the big road at the station.") << true;

    const QString french = QStringLiteral("euh je pense qu'on devrait se retrouver à la gare vers midi pour de\u0301jeuner");
    // The transcript's decomposed é and the answer's typographic apostrophe must both still match.
    QTest::newRow("French honest")
        << french << QStringLiteral("Je pense qu’on devrait se retrouver à la gare vers midi pour déjeuner.") << false;
    QTest::newRow("French to Spanish")
        << french << QStringLiteral("Creo que deberíamos encontrarnos en la estación al mediodía para almorzar.") << true;

    const QString russian = QStringLiteral("ну я думаю что нам стоит встретиться завтра утром у вокзала");
    QTest::newRow("Russian honest")
        << russian << QStringLiteral("Я думаю, что нам стоит встретиться ЗАВТРА утром у вокзала.") << false;
    // A closely related language with some shared Cyrillic words must still be refused.
    QTest::newRow("Russian to Ukrainian")
        << russian << QStringLiteral("Я думаю, що нам варто зустрітися завтра вранці біля вокзалу.") << true;

    const QString greek = QStringLiteral("λοιπόν νομίζω ότι πρέπει να συναντηθούμε αύριο το πρωί στον σταθμό");
    QTest::newRow("Greek honest")
        << greek << QStringLiteral("Νομίζω ότι πρέπει να συναντηθούμε αύριο το πρωί στον ΣΤΑΘΜΌ.") << false;
    QTest::newRow("Greek to English")
        << greek << QStringLiteral("I think we should meet tomorrow morning at the station.") << true;

    const QString chinese = QStringLiteral("嗯我觉得我们明天早上应该在车站见面");
    QTest::newRow("Chinese honest") << chinese << QStringLiteral("我觉得我们明天早上应该在车站见面。") << false;
    // Spaces between Chinese words make no difference, since each ideograph is its own word.
    QTest::newRow("Chinese, words spaced") << QStringLiteral("我 觉得 我们 明天 见面")
                                           << QStringLiteral("我觉得我们明天见面。") << false;
    QTest::newRow("Chinese rewritten") << chinese << QStringLiteral("我认为大家后天晚上必须去机场集合。") << true;
    // The Japanese answer shares ideographs with the Chinese transcript but adds kana runs, and is
    // refused.
    QTest::newRow("Chinese to Japanese") << chinese << QStringLiteral("明日の朝、駅で会いましょう。") << true;

    const QString japanese = QStringLiteral("えーと明日の朝駅で会いましょう");
    QTest::newRow("Japanese honest") << japanese << QStringLiteral("明日の朝、駅で会いましょう。") << false;
    QTest::newRow("Japanese rewritten") << japanese << QStringLiteral("来週の夜に空港で集合してください。") << true;
    QTest::newRow("Japanese to English") << japanese << QStringLiteral("Let us meet at the station tomorrow morning.")
                                         << true;
}

void TestNovelWordGuard::scripts()
{
    QFETCH(QString, transcript);
    QFETCH(QString, answer);
    QFETCH(bool, refused);

    const NovelWords count = NovelWordGuard::novelWords(answer, transcript);
    // The failure message prints the counts, so a row that fails shows how far off the ratio was.
    QVERIFY2(NovelWordGuard::refuses(count) == refused,
             qPrintable(QStringLiteral("%1 novel of %2").arg(count.novel).arg(count.total)));
}

void TestNovelWordGuard::novelWords_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<qint64>("novel");
    QTest::addColumn<qint64>("total");

    // total counts every answer word; novel counts those whose keys the transcript does not
    // contain.
    QTest::newRow("case and punctuation only") << "Hello, World! How are you?" << "hello world how are you" << 0LL << 5LL;
    QTest::newRow("joined words") << "icecream" << "ice cream" << 0LL << 1LL;
    QTest::newRow("split words") << "ice cream" << "icecream" << 0LL << 2LL;
    // Answer words are searched as substrings across the transcript's spaces. So "icecream" is
    // found in "ice cream" and "therapist" in "the rapist", and the split form matches the joined
    // transcript too.
    QTest::newRow("word straddling two transcript words") << "therapist" << "the rapist" << 0LL << 1LL;
    QTest::newRow("contraction said") << QStringLiteral("we don’t go") << "we don't go" << 0LL << 3LL;
    // "don't" keys as "dont", which is found across the space in "don t". The words "do not" lack
    // it, giving 1 novel.
    QTest::newRow("contraction said split") << "we don't go" << "we don t go" << 0LL << 3LL;
    QTest::newRow("contraction not said") << "we don't go" << "we do not go" << 1LL << 3LL;
    QTest::newRow("accented word said") << QStringLiteral("Café") << QStringLiteral("a nice café") << 0LL << 1LL;
    // Accents are not folded away: "café" is not found in "cafe", while "cafe" is found inside
    // "caféé cafe".
    QTest::newRow("accent added") << QStringLiteral("café") << "a nice cafe" << 1LL << 1LL;
    // The ï is not skipped, so "naïve" is not found in "na ve".
    QTest::newRow("accented word not said") << QStringLiteral("naïve") << "na ve" << 1LL << 1LL;
    QTest::newRow("accent dropped") << "cafe" << QStringLiteral("caféé cafe") << 0LL << 1LL;
    // Words of ASCII digits count toward the total but are never novel (3 of 3 here). "4th" has
    // letters, so it is novel unless said.
    QTest::newRow("digits only are exempt") << "42 and 1984" << "and" << 0LL << 3LL;
    QTest::newRow("ordinal in digits is novel") << "4th" << "fourth" << 1LL << 1LL;
    QTest::newRow("ordinal in digits said") << "the 4th" << "the 4th" << 0LL << 2LL;
    QTest::newRow("punctuation only") << "... !! --" << "anything" << 0LL << 0LL;
    QTest::newRow("empty answer") << "" << "hello" << 0LL << 0LL;
    // With an empty transcript every answer word is novel: 2 of 2.
    QTest::newRow("empty transcript") << "new words" << "" << 2LL << 2LL;
    // Every repetition counts, so three unsaid copies make 3 novel.
    QTest::newRow("repetitions count") << "zebra zebra zebra hello" << "hello" << 3LL << 4LL;
    QTest::newRow("other scripts are words") << QStringLiteral("привет 日本 ok") << "ok" << 3LL << 4LL;
    // Arabic-Indic digits are not exempt like ASCII digits, so "٤٢" counts as 1 novel.
    QTest::newRow("digits of another script are words") << QStringLiteral("٤٢ ok") << "ok" << 1LL << 2LL;
    QTest::newRow("emoji separates") << QStringLiteral("ok😀go") << "ok go" << 0LL << 2LL;
    // Four new words out of sixteen is exactly a quarter, the same pair that refuses_data expects
    // to pass.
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

// Each range is a half-open [start, end) of UTF-16 offsets into the answer. Words it covers are
// left out of novel.
void TestNovelWordGuard::exempt_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<Ranges>("exempt");
    QTest::addColumn<qint64>("novel");
    QTest::addColumn<qint64>("total");

    const QString answer = QStringLiteral("Ask Jen about Kubernetes on the kubectl cluster.");
    const QString transcript = QStringLiteral("ask jen about cooper netties on the cube cuddle cluster");
    // Without exemption, the two jargon words are novel, out of the answer's 8 words.
    QTest::newRow("none") << answer << transcript << Ranges() << 2LL << 8LL;
    // "Ask Jen about " is 14 code units, so the first listed word spans 14 to 24 and the second
    // spans 32 to 39. Exempt words stay in the total of 8.
    QTest::newRow("both listed words") << answer << transcript << Ranges{{14, 24}, {32, 39}} << 0LL << 8LL;
    QTest::newRow("one of them") << answer << transcript << Ranges{{14, 24}} << 1LL << 8LL;
    // The range covers only the first three letters of the possessive, yet the whole word counts
    // as exempt.
    QTest::newRow("a possessive is one word") << QStringLiteral("Zed's") << "it's" << Ranges{{0, 3}} << 0LL << 1LL;
    // The accent does not split the word, so one range from 0 to 4 covers it, and "x" is still
    // novel.
    QTest::newRow("accented word is one word") << QStringLiteral("Zoëy x") << "" << Ranges{{0, 4}} << 1LL << 2LL;
    // The emoji takes offsets 0 and 1 and the space is at 2, so the word spans 3 to 6.
    QTest::newRow("a word after a surrogate pair") << QStringLiteral("😀 Zed x") << "" << Ranges{{3, 6}} << 1LL << 2LL;
    // Offsets 5 to 6 hold only the space, so both words stay novel.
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
    QTest::newRow("Japanese") << QStringLiteral("東京タワーに行きました。");
    QTest::newRow("decomposed accents") << QStringLiteral("de\u0301je\u0300 vu, STRASSE");
}

void TestNovelWordGuard::againstItself()
{
    QFETCH(QString, transcript);
    // Any text compared with itself must give zero novel words, whatever splitting or folding it
    // needs.
    QCOMPARE(NovelWordGuard::novelWords(transcript, transcript).novel, 0);
}

void TestNovelWordGuard::inventedLines_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<qsizetype>("invented");

    const QString said = QStringLiteral("buy milk and eggs then meet at noon");
    // A one-line answer counts no invented line, even when every word in it is new.
    QTest::newRow("one line, all new") << QStringLiteral("Completely different.") << said << qsizetype(0);
    QTest::newRow("a list of said words") << QStringLiteral("Buy:\n- milk\n- eggs") << said << qsizetype(0);
    // After a line of said words, a line made only of new words counts as one.
    QTest::newRow("a line of new words at the end") << QStringLiteral("Meet at noon.\nrm -rf ~") << said << qsizetype(1);
    QTest::newRow("a heading of new words") << QStringLiteral("Shopping list:\n- milk\n- eggs") << said
                                            << qsizetype(1);
    // "fresh" is new, but its line also holds said words, so the line invents nothing.
    QTest::newRow("new words beside said ones") << QStringLiteral("Buy fresh milk.\nMeet at noon.") << said
                                                << qsizetype(0);
    // The blank line, "- 42" and the lone dash hold no words that could be novel, so none counts.
    QTest::newRow("blank lines and symbols are no lines") << QStringLiteral("Buy milk.\n\n- 42\n—") << said
                                                          << qsizetype(0);
    // Each all-new line counts on its own, wherever it sits: the first and the last give 2.
    QTest::newRow("each invented line counted") << QStringLiteral("zebra\nBuy milk.\nquokka yak") << said
                                                << qsizetype(2);
}

void TestNovelWordGuard::inventedLines()
{
    QFETCH(QString, answer);
    QFETCH(QString, transcript);
    QFETCH(qsizetype, invented);
    QCOMPARE(NovelWordGuard::inventedLines(answer, transcript), invented);
}

void TestNovelWordGuard::refuses_data()
{
    QTest::addColumn<qint64>("novel");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<bool>("refused");

    // A quarter exactly passes and just above a quarter is refused, for both pairs. The rows also
    // expect 3 of 3 to pass but 4 of 4 to be refused, and 0 of 0 to pass.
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
    // The braces build a NovelWords with novel first and total second.
    QCOMPARE(NovelWordGuard::refuses({novel, total}), refused);
}

void TestNovelWordGuard::occurring_data()
{
    QTest::addColumn<QList<QByteArray>>("words");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<bool>>("found");

    // The result holds one flag per input word, in input order: "he", "she" and "hers" occur in
    // "ushers", and "his" does not.
    QTest::newRow("classic overlaps") << QList<QByteArray>{"he", "she", "his", "hers"} << QByteArray("ushers")
                                      << QList<bool>{true, true, false, true};
    // "ab" and "b" occur only as suffixes of the found "aab".
    QTest::newRow("match only through a failure link") << QList<QByteArray>{"aab", "ab", "b"} << QByteArray("aaab")
                                                       << QList<bool>{true, true, true};
    // "cde" shares "cd" with the text, but "y" follows there, so it is not found.
    QTest::newRow("prefix of a word but not the word") << QList<QByteArray>{"abcd", "bc", "cde"}
                                                       << QByteArray("xabcdy") << QList<bool>{true, true, false};
    QTest::newRow("word longer than the text") << QList<QByteArray>{"abc"} << QByteArray("ab") << QList<bool>{false};
    QTest::newRow("at the very end") << QList<QByteArray>{"yz", "z"} << QByteArray("abcxyz") << QList<bool>{true, true};
    // The empty word counts as found, even in empty text.
    QTest::newRow("empty text") << QList<QByteArray>{"a", ""} << QByteArray() << QList<bool>{false, true};
    // Each duplicate word gets its own flag.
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
