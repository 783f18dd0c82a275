// The listed words in a run: which the answer writes, whether the speaker said
// each (the word, a heard form, a sound-alike; each transcript word once), which
// concern a transcript, and the listed spelling kept in an accepted answer.

#include "listedwords.h"

#include <QTest>

namespace {

// "heard, heard -> Spelling" or "Spelling", as the list file writes them.
QList<VocabularyEntry> entries(const QStringList &lines)
{
    QList<VocabularyEntry> result;
    for (const QString &line : lines) {
        VocabularyEntry entry;
        // Only the first arrow splits the line. A line with no arrow becomes, trimmed, the
        // spelling with no heard forms, so "Jen" gives an entry with an empty heardForms list.
        const qsizetype arrow = line.indexOf(QStringLiteral("->"));
        entry.spelling = (arrow < 0 ? line : line.mid(arrow + 2)).trimmed();
        if (arrow >= 0) {
            // The text before the arrow is split on commas and each piece is trimmed. So "cooper
            // netties, cube netties -> X" yields two heard forms, in the order they are written.
            for (const QString &heard : line.left(arrow).split(u','))
                entry.heardForms.append(heard.trimmed());
        }
        result.append(entry);
    }
    return result;
}

// Maps each occurrence to the answer text it covers, treating start and end as a half-open range
// of UTF-16 offsets. The list keeps the order the check returned, and the expected columns are
// written in that order.
QStringList texts(const QString &text, const QList<ListedWords::Occurrence> &occurrences)
{
    QStringList result;
    for (const ListedWords::Occurrence &occurrence : occurrences)
        result.append(text.mid(occurrence.start, occurrence.end - occurrence.start));
    return result;
}

} // namespace

class TestListedWords final : public QObject {
    Q_OBJECT

private slots:
    void check_data();
    void check();
    void concerning_data();
    void concerning();
    void withListedSpellings_data();
    void withListedSpellings();
    void againstItself_data();
    void againstItself();
};

void TestListedWords::check_data()
{
    // Both result columns hold answer text, not offsets, in the order the spans appear in the
    // answer. "licensed" holds the spans whose listed word the transcript backs, and "unlicensed"
    // holds the rest.
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("licensed");
    QTest::addColumn<QStringList>("unlicensed");

    const QStringList jargon{QStringLiteral("Kubernetes"), QStringLiteral("kubectl"), QStringLiteral("Jen")};
    const QString cluster = QStringLiteral("ask jen about cooper netties on the cube cuddle cluster");
    const QString clusterAnswer = QStringLiteral("Ask Jen about Kubernetes on the kubectl cluster.");
    // This is the expected order for the shared rows: answer order puts the name first, unlike the
    // list order in jargon.
    const QStringList all{QStringLiteral("Jen"), QStringLiteral("Kubernetes"), QStringLiteral("kubectl")};

    // Sources.
    QTest::newRow("sound-alikes") << jargon << cluster << clusterAnswer << all << QStringList();
    QTest::newRow("heard forms") << QStringList{"cooper netties -> Kubernetes", "cube cuddle -> kubectl", "Jen"}
                                 << cluster << clusterAnswer << all << QStringList();
    // The heard form shares no sound with its spelling, so only the listed heard form can back it.
    QTest::newRow("heard form unlike the word")
        << QStringList{"cube control -> kubectl"} << "restart the cube control pods" << "Restart the kubectl pods."
        << QStringList{"kubectl"} << QStringList();
    QTest::newRow("the word itself, other case") << jargon << "KUBERNETES is down" << "Kubernetes is down."
                                                 << QStringList{"Kubernetes"} << QStringList();
    QTest::newRow("the word's pieces run together") << QStringList{"GitHub"} << "push to git hub"
                                                    << "Push to GitHub." << QStringList{"GitHub"} << QStringList();
    QTest::newRow("a phrase heard a little off") << QStringList{"Jen Alvarez"} << "call jen alvares"
                                                 << "Call Jen Alvarez." << QStringList{"Jen Alvarez"} << QStringList();
    // The licensed span runs across the answer's newline, so the expected text keeps the "\n"
    // inside it.
    QTest::newRow("a phrase over a line break") << QStringList{"Jen Alvarez"} << "call jen alvarez"
                                                << "Call Jen\nAlvarez." << QStringList{"Jen\nAlvarez"} << QStringList();
    QTest::newRow("accents folded") << QStringList{QStringLiteral("Zoë")} << "zoe called" << "Zoe called."
                                    << QStringList{"Zoe"} << QStringList();
    // The answer's typographic apostrophe still matches the listed straight one. The reported span
    // is the answer's own text, with its typographic apostrophe.
    QTest::newRow("typographic apostrophe") << QStringList{"O'Brien"} << "ask o'brien"
                                            << QStringLiteral("Ask O’Brien.") << QStringList{QStringLiteral("O’Brien")}
                                            << QStringList();
    QTest::newRow("symbols as written") << QStringList{"C#"} << "i write c# daily" << "I write C# daily."
                                        << QStringList{"C#"} << QStringList();
    QTest::newRow("symbols through a heard form") << QStringList{"see sharp -> C#"} << "i write see sharp"
                                                  << "I write C#." << QStringList{"C#"} << QStringList();
    // Only the listed part of the possessive is the span, and the run-together "jens" in the
    // transcript backs it. Compare the plural row below, where the same "jens" backs no bare word.
    QTest::newRow("possessive from the word run together") << QStringList{"Jen"} << "jens car is red"
                                                           << "Jen's car is red." << QStringList{"Jen"}
                                                           << QStringList();
    // Both the word and the two-word phrase starting with it are listed. The first span must be
    // the whole phrase, not the word inside it, and each of the transcript's two uses of "jen"
    // backs one span.
    QTest::newRow("longest spelling first") << QStringList{"Jen", "Jen Alvarez"} << "jen alvarez and jen"
                                            << "Jen Alvarez and Jen." << QStringList{"Jen Alvarez", "Jen"}
                                            << QStringList();
    QTest::newRow("digits as said") << QStringList{"Web3"} << "web3 rocks" << "Web3 rocks." << QStringList{"Web3"}
                                    << QStringList();

    // No source.
    QTest::newRow("listed word added") << jargon << "deploy it to the cluster" << "Deploy it to the Kubernetes cluster."
                                       << QStringList() << QStringList{"Kubernetes"};
    QTest::newRow("listed phrase added to an unrelated sentence")
        << QStringList{"Jen Alvarez", "Kubernetes"} << "thanks for the update" << "Thanks for the update, Jen Alvarez."
        << QStringList() << QStringList{"Jen Alvarez"};
    // One spoken word backs one written occurrence. The second written copy finds no transcript
    // word left, so it lands in unlicensed.
    QTest::newRow("said once, written twice") << jargon << "kubernetes is great" << "Kubernetes is great. Kubernetes!"
                                              << QStringList{"Kubernetes"} << QStringList{"Kubernetes"};
    // The two-word sound-alike is a single span of the transcript, so it licenses only the first
    // of the two written copies.
    QTest::newRow("one span for one word") << jargon << "cooper netties" << "Kubernetes, Kubernetes."
                                           << QStringList{"Kubernetes"} << QStringList{"Kubernetes"};
    QTest::newRow("another name") << QStringList{"Alvarez"} << "meet alvarado at noon" << "Meet Alvarez at noon."
                                  << QStringList() << QStringList{"Alvarez"};
    // Unlike "alvares" backing a phrase above, a vowel change in a three-letter word is not
    // accepted.
    QTest::newRow("a short word a vowel apart") << jargon << "ask jan" << "Ask Jen." << QStringList()
                                                << QStringList{"Jen"};
    QTest::newRow("a word inside a transcript word") << QStringList{"Rust"} << "i trust it" << "I trust Rust."
                                                     << QStringList() << QStringList{"Rust"};
    QTest::newRow("a plural backs no plain word") << QStringList{"Jen"} << "jens car" << "Jen car."
                                                  << QStringList() << QStringList{"Jen"};
    // The bare letter "c" does not back a spelling with a symbol. The row "Plan C." below shows
    // that such a letter in the answer is not an occurrence either.
    QTest::newRow("letters of a symbolic spelling") << QStringList{"C#"} << "i write c" << "I write C#."
                                                    << QStringList() << QStringList{"C#"};
    // "web three" does not back "Web3": a digit in a spelling must appear as that digit in the
    // transcript.
    QTest::newRow("digits are never sounded") << QStringList{"Web3"} << "web three" << "Web3."
                                              << QStringList() << QStringList{"Web3"};

    // Not an occurrence at all.
    QTest::newRow("inside another word") << QStringList{"Rust"} << "i trust it" << "I trust it." << QStringList()
                                         << QStringList();
    QTest::newRow("a plural of the word") << QStringList{"Docker"} << "the dockers" << "The Dockers." << QStringList()
                                          << QStringList();
    QTest::newRow("the letters of a symbolic spelling") << QStringList{"C#"} << "plan c" << "Plan C." << QStringList()
                                                        << QStringList();
    // With an empty list nothing in the answer is an occurrence.
    QTest::newRow("no list") << QStringList() << "anything" << "Kubernetes." << QStringList() << QStringList();
}

void TestListedWords::check()
{
    QFETCH(QStringList, list);
    QFETCH(QString, transcript);
    QFETCH(QString, answer);
    QFETCH(QStringList, licensed);
    QFETCH(QStringList, unlicensed);

    const ListedWords words(entries(list));
    // check takes the answer first and the transcript second. The againstItself test below passes
    // the same string as both.
    const ListedWords::Check check = words.check(answer, transcript);
    QCOMPARE(texts(answer, check.licensed), licensed);
    QCOMPARE(texts(answer, check.unlicensed), unlicensed);
}

void TestListedWords::concerning_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("transcript");
    // Only the word order of the transcript's first mentions decides the output order, and every
    // heard form appears as said.
    QTest::addColumn<QStringList>("concerned"); // "Spelling" or "Spelling <- heard | heard"

    // The output follows the transcript's order, not the list's. The listed word that is never
    // said is left out.
    QTest::newRow("sound-alikes, in the transcript's order")
        << QStringList{"Grafana", "Kubernetes", "kubectl", "Jen"}
        << "ask jen about cooper netties on the cube cuddle cluster"
        << QStringList{"Jen", "Kubernetes <- cooper netties", "kubectl <- cube cuddle"};
    // Heard forms are reported in the order the transcript says them, which here is the reverse of
    // the order listed.
    QTest::newRow("heard forms") << QStringList{"cooper netties, cube netties -> Kubernetes"}
                                 << "cube netties and cooper netties"
                                 << QStringList{"Kubernetes <- cube netties | cooper netties"};
    // The spelling itself, heard in another case, gives an empty heardAs, so only the spelling is
    // printed.
    QTest::newRow("the word in another case") << QStringList{"Kubernetes"} << "KUBERNETES"
                                              << QStringList{"Kubernetes"};
    // A near name, a word inside another word and a bare plural concern no listed word, so each
    // gives an empty result.
    QTest::newRow("a near name") << QStringList{"Alvarez"} << "meet alvarado" << QStringList();
    QTest::newRow("inside another word") << QStringList{"Rust"} << "trust me" << QStringList();
    QTest::newRow("a possessive alone") << QStringList{"Jen"} << "jens car" << QStringList();
    QTest::newRow("nothing listed said") << QStringList{"Kubernetes"} << "hello there" << QStringList();
}

void TestListedWords::concerning()
{
    QFETCH(QStringList, list);
    QFETCH(QString, transcript);
    QFETCH(QStringList, concerned);

    QStringList result;
    // Each result is rendered as "Spelling" when heardAs is empty, otherwise as "Spelling <- a |
    // b", to match the column format.
    for (const ListedWords::Concerned &word : ListedWords(entries(list)).concerning(transcript))
        result.append(word.heardAs.isEmpty() ? word.spelling
                                             : word.spelling + QStringLiteral(" <- ") + word.heardAs.join(" | "));
    QCOMPARE(result, concerned);
}

void TestListedWords::withListedSpellings_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("answer");
    // "printed" is the answer after each licensed span is rewritten to its listed spelling.
    QTest::addColumn<QString>("printed");

    QTest::newRow("lower case") << QStringList{"Kubernetes"} << "kubernetes rocks" << "kubernetes rocks."
                                << "Kubernetes rocks.";
    QTest::newRow("upper case") << QStringList{"Kubernetes"} << "kubernetes rocks" << "KUBERNETES rocks."
                                << "Kubernetes rocks.";
    // The listed spelling wins even when it lowers the capital that the answer put at the start of
    // its sentence.
    QTest::newRow("a lower-case spelling") << QStringList{"kubectl"} << "kubectl get pods" << "Kubectl get pods."
                                           << "kubectl get pods.";
    // The double space inside the span collapses to the single space of the listed phrase.
    QTest::newRow("a phrase's spaces") << QStringList{"Jen Alvarez"} << "jen alvarez" << "jen  alvarez."
                                       << "Jen Alvarez.";
    QTest::newRow("accent restored") << QStringList{QStringLiteral("Zoë")} << "zoe" << "Zoe said so."
                                     << QStringLiteral("Zoë said so.");
    // Only the listed part is rewritten; the answer's "'s" stays as written.
    QTest::newRow("possessive kept") << QStringList{"Jen"} << "jen's car" << "jen's car." << "Jen's car.";
    QTest::newRow("from a sound-alike") << QStringList{"Kubernetes"} << "cooper netties" << "kubernetes."
                                        << "Kubernetes.";
    // "go" inside "going", "gopher" and "ago" stays as it is. Only the standalone first word is an
    // occurrence, so only it is rewritten.
    QTest::newRow("never inside another word") << QStringList{"Go"} << "go going" << "go going gopher ago."
                                               << "Go going gopher ago.";
    QTest::newRow("already as listed") << QStringList{"Kubernetes"} << "kubernetes" << "Kubernetes." << "Kubernetes.";
}

void TestListedWords::withListedSpellings()
{
    QFETCH(QStringList, list);
    QFETCH(QString, transcript);
    QFETCH(QString, answer);
    QFETCH(QString, printed);

    const ListedWords words(entries(list));
    const ListedWords::Check check = words.check(answer, transcript);
    // withListedSpellings only runs here on answers with nothing unlicensed, so every row must be
    // fully backed by its transcript.
    QVERIFY(check.unlicensed.isEmpty());
    QCOMPARE(words.withListedSpellings(answer, check.licensed), printed);
}

void TestListedWords::againstItself_data()
{
    QTest::addColumn<QString>("transcript");

    QTest::newRow("every listed word") << "kubernetes kubectl jen alvarez c# web3 o'brien";
    QTest::newRow("repeated") << "Kubernetes, kubernetes and KUBERNETES";
    // The possessive "'s" must neither split a listed word nor leave an unlicensed span.
    QTest::newRow("possessives") << "jen's and o'brien's";
}

// With no answer the transcript is checked against itself: never a refusal.
void TestListedWords::againstItself()
{
    QFETCH(QString, transcript);
    // The list mixes a phrase and a word that share a first word, a symbolic spelling, a spelling
    // with a digit and an apostrophe. This way each matching path runs against the transcript that
    // produced it.
    const ListedWords words(entries({"Kubernetes", "kubectl", "Jen Alvarez", "Jen", "C#", "Web3", "O'Brien"}));
    const ListedWords::Check check = words.check(transcript, transcript);
    // At least one span must be licensed, so a check that finds no occurrences cannot pass this
    // test trivially.
    QVERIFY(!check.licensed.isEmpty());
    // Unlicensed spans are joined with '|' so a failure shows which were refused. The empty string
    // means there were none.
    QCOMPARE(texts(transcript, check.unlicensed).join(u'|'), QString());
}

QTEST_GUILESS_MAIN(TestListedWords)
#include "tst_listedwords.moc"
