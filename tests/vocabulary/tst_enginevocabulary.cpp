/*
 * Tests EngineVocabulary::build, which takes the entries VocabularyList::parse produced and splits
 * them into refused lines with messages, accepted entries, a hint string of spellings, and ordered
 * pairs of heard form and spelling used as replacements. The data rows for refusals give a
 * vocabulary text, the line numbers that must be refused and a phrase each message must contain.
 * Other tests pin down the hint's byte limit and the doubling of "$" in replacement values. A
 * randomized test then checks that the accepted rules give the same text in any order and on a
 * second pass, using a local imitation of the engine's whole-word, case-blind replacement.
 */
#include "vocabulary/enginevocabulary.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

class EngineVocabularyTest : public QObject {
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
    void replacementsAndHint();
    void hintHoldsWholeEntriesWithin223Bytes_data();
    void hintHoldsWholeEntriesWithin223Bytes();
    void dollarIsWrittenTwice();
    void acceptedRulesGiveOneResultInAnyOrder();
};

using Lines = QList<int>;

// Any problems from parse are discarded here, so the tests only ever see the refusals that build
// itself makes.
static EngineVocabulary::Built built(const QString &text)
{
    return EngineVocabulary::build(VocabularyList::parse(text).entries);
}

void EngineVocabularyTest::refusals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Lines>("refused");
    QTest::addColumn<QString>("says");

    // Plain entries have no heard forms, so nothing can clash and no line is refused.
    QTest::newRow("plain words") << "Kubernetes\nJen Alvarez\nkubectl\n" << Lines{} << "";
    // The two heard forms differ only in case, so they count as the same form. Because it is sent
    // to a different spelling, the later line (2) is the one refused.
    QTest::newRow("one heard form to two spellings, apart from case")
        << "cooper netties -> Kubernetes\nCooper Netties -> Cooper Nettie's\n" << Lines{2} << "keep one spelling";
    // Repeating a heard form for the spelling it already has is no conflict, even on another line.
    QTest::newRow("one heard form to one spelling on two lines")
        << "cooper netties -> Kubernetes\ncooper netties, cube netties -> Kubernetes\n" << Lines{} << "";
    QTest::newRow("spelling holds its own heard form") << "jen -> Jen Alvarez\n" << Lines{1} << "its own heard form";
    // Correcting only the case is allowed: a second pass matches "Kubernetes" again but leaves the
    // text unchanged.
    QTest::newRow("a casing fix is stable") << "kubernetes -> Kubernetes\n" << Lines{} << "";
    // In both this row and the next, the line with the longer form "cube cuddle" is refused,
    // whichever order the lines come in.
    QTest::newRow("heard form holds an earlier one")
        << "cube -> Kube\ncube cuddle -> kubectl\n" << Lines{2} << "which correction runs first";
    QTest::newRow("heard form inside a later one")
        << "cube cuddle -> kubectl\ncube -> Kube\n" << Lines{2} << "which correction runs first";
    QTest::newRow("two forms of one line overlap") << "cube, cube cuddle -> kubectl\n" << Lines{1} << "same line";
    // Overlap is counted in whole words: "cube" is not a word of "cubed", and "net" is not a word
    // of "netties".
    QTest::newRow("a word inside a longer word is no overlap") << "cube -> Kube\ncubed -> Cubed\n" << Lines{} << "";
    QTest::newRow("letters inside a word are no overlap")
        << "net -> Net\ncooper netties -> Kubernetes\n" << Lines{} << "";
    // The whole-word match that applied() imitates needs a word boundary at each end, and "c++"
    // followed by a space or the end of the text has none after its last "+".
    QTest::newRow("heard form ends with a symbol") << "c++ -> C plus plus\n" << Lines{1} << "begin and end with";
    QTest::newRow("heard form starts with an apostrophe") << "'til -> until\n" << Lines{1} << "begin and end with";
    QTest::newRow("spelling holds a later line's heard form")
        << "k8s -> Kubernetes\nkubernetes -> K8S\n" << Lines{2} << "correct it again";
    QTest::newRow("spelling holds an earlier line's heard form")
        << "kubernetes -> K8S\nk8s -> Kubernetes\n" << Lines{2} << "which line 1 corrects";
    // A plain line adds no rule, so its spelling may equal another line's heard form.
    QTest::newRow("a plain word may be another line's heard form")
        << "Kubernetes\nkubernetes -> K8s\n" << Lines{} << "";
    // In "cube cuddle cluster" both forms share "cuddle", so which one wins depends on order.
    QTest::newRow("one heard form runs on into another")
        << "cube cuddle -> kubectl\ncuddle cluster -> Cuddle Cluster\n" << Lines{2} << "can meet";
    QTest::newRow("a spelling runs on into a later heard form")
        << "cooper netties -> Kubernetes\nkubernetes cluster -> K8s cluster\n" << Lines{2} << "can meet";
    QTest::newRow("a heard form runs on into an earlier spelling")
        << "kubernetes cluster -> K8s cluster\ncooper netties -> Kubernetes\n" << Lines{2} << "can meet";
    // "Kubernetes Cluster" is a plain entry with no heard form, so its words sitting side by side
    // make no rule that could meet.
    QTest::newRow("words that only sit side by side in a plain entry")
        << "Kubernetes Cluster\ncube cuddle -> kubectl\n" << Lines{} << "";
    QTest::newRow("a refused line does not block a later good one")
        << "jen -> Jen Alvarez\njen -> Jen\n" << Lines{1} << "its own heard form";

    // Many heard forms for one spelling, on one line and joined from many lines.
    QStringList many;
    // Each of the 60 forms ends in the word "form". The next two rows use that to hide a clash
    // among 62 forms on a single line.
    for (int i = 1; i <= 60; ++i)
        many << QStringLiteral("word%1 form").arg(i);
    // The clashing pair "alpha beta" and "beta gamma" sits at the two ends of the list, with 60
    // forms between them.
    QTest::newRow("two of many forms of one line meet")
        << "alpha beta, " + many.join(QStringLiteral(", ")) + ", beta gamma -> X\n" << Lines{1} << "can meet";
    // The last form "form" is a word inside each of the other 60.
    QTest::newRow("two of many forms of one line overlap")
        << many.join(QStringLiteral(", ")) + ", form -> X\n" << Lines{1} << "same line";
    // Thirty lines of 64 distinct one-word forms each, 1920 in all, for the same spelling "X".
    // Nothing must be refused, so joining many lines must not raise false clashes.
    QString joined;
    for (int line = 1; line <= 30; ++line) {
        QStringList forms;
        for (int i = 1; i <= 64; ++i)
            forms << QStringLiteral("l%1w%2").arg(line).arg(i);
        joined += forms.join(QStringLiteral(", ")) + QStringLiteral(" -> X\n");
    }
    QTest::newRow("thirty lines of 64 forms for one spelling") << joined << Lines{} << "";
    QTest::newRow("forms of different lines meet once joined")
        << "a b, x -> X\nb c -> X\n" << Lines{1} << "can meet";
}

// Each problem must carry its line number, start with "Line N: ", contain the expected phrase and
// end with a period. The refused line numbers, in order, must match the row's list.
void EngineVocabularyTest::refusals()
{
    QFETCH(QString, text);
    QFETCH(Lines, refused);
    QFETCH(QString, says);
    const EngineVocabulary::Built result = built(text);
    Lines lines;
    for (const VocabularyProblem &problem : result.refused) {
        lines.append(problem.line);
        QVERIFY2(problem.sentence.startsWith(QStringLiteral("Line %1: ").arg(problem.line)),
                 qPrintable(problem.sentence));
        QVERIFY2(problem.sentence.contains(says), qPrintable(problem.sentence));
        QVERIFY(problem.sentence.endsWith('.'));
    }
    QCOMPARE(lines, refused);
    // Refused entries reach neither the hint nor the corrections.
    for (const VocabularyEntry &entry : result.accepted)
        QVERIFY(!refused.contains(entry.line));
    // Every replacement pair must trace back to an accepted entry with that spelling and heard
    // form, so no rule comes from a refused line.
    for (const auto &[form, spelling] : result.replacements) {
        bool fromAccepted = false;
        for (const VocabularyEntry &entry : result.accepted)
            fromAccepted = fromAccepted || (entry.spelling == spelling && entry.heardForms.contains(form));
        QVERIFY2(fromAccepted, qPrintable(form));
    }
}

void EngineVocabularyTest::replacementsAndHint()
{
    const EngineVocabulary::Built result =
        built("# people\nJen Alvarez\ncooper netties, cube netties -> Kubernetes\ncube cuddle -> kubectl\n"
              "kuber nettis -> Kubernetes\n");
    QCOMPARE(result.refused, QList<VocabularyProblem>());
    QCOMPARE(result.hint, QString("Jen Alvarez, Kubernetes, kubectl"));
    QCOMPARE(result.hintEntries, 3);
    QCOMPARE(EngineVocabulary::hintSpellings(result), (QStringList{"Jen Alvarez", "Kubernetes", "kubectl"}));
    const QList<QPair<QString, QString>> expected{{"cooper netties", "Kubernetes"},
                                                  {"cube netties", "Kubernetes"},
                                                  {"kuber nettis", "Kubernetes"},
                                                  {"cube cuddle", "kubectl"}};
    QCOMPARE(result.replacements, expected);

    // A file holding only a comment gives an empty hint, zero hint entries and no replacements.
    const EngineVocabulary::Built empty = built("# nothing yet\n");
    QVERIFY(empty.hint.isEmpty());
    QCOMPARE(empty.hintEntries, 0);
    QVERIFY(empty.replacements.isEmpty());
}

void EngineVocabularyTest::hintHoldsWholeEntriesWithin223Bytes_data()
{
    QTest::addColumn<QStringList>("spellings");
    QTest::addColumn<int>("inHint");

    // 22 entries of 8 bytes plus ", " between them: 22 * 8 + 21 * 2 = 218 bytes.
    QStringList twentyTwo;
    // arg(i, 2, 10, '0') pads the number, as in "word00abc", and left(8) cuts it to "word00ab", so
    // every entry is exactly 8 bytes.
    for (int i = 0; i < 22; ++i)
        twentyTwo.append(QStringLiteral("word%1abc").arg(i, 2, 10, QLatin1Char('0')).left(8));
    QTest::newRow("22 fit in 218 bytes") << twentyTwo << 22;
    // Adding 8 bytes plus the 2-byte separator gives 218 + 10 = 228, over 223, so the hint keeps
    // 22.
    QTest::newRow("the next would need 228") << twentyTwo + QStringList{"wordzzzz"} << 22;
    // 218 + 2 + 3 = 223 fits exactly, so the hint takes 23.
    QTest::newRow("exactly 223") << twentyTwo + QStringList{"abc"} << 23;
    // "abcd" would make 224, so the hint stops there. "a" would fit (221), but it stays out
    // because the hint is a prefix of the list.
    QTest::newRow("a long entry ends the hint, shorter ones after it stay out")
        << twentyTwo + QStringList{"abcd", "a"} << 22;
    // Each "é" is two bytes: 20 entries of 10 bytes and 19 separators make 238.
    QStringList accented;
    // 18 entries make 180 + 17 * 2 = 214 bytes; a 19th makes 190 + 36 = 226, which is too many.
    for (int i = 0; i < 20; ++i)
        accented.append(QString(4, QChar(0x00e9)) + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
    QTest::newRow("bytes, not characters") << accented << 18;
}

void EngineVocabularyTest::hintHoldsWholeEntriesWithin223Bytes()
{
    QFETCH(QStringList, spellings);
    QFETCH(int, inHint);
    const EngineVocabulary::Built result = built(spellings.join('\n'));
    QCOMPARE(result.hintEntries, inHint);
    QVERIFY(result.hint.toUtf8().size() <= EngineVocabulary::maxHintBytes);
    // The hint must be exactly the first inHint spellings joined by ", ", and its UTF-8 size must
    // stay within maxHintBytes.
    QCOMPARE(result.hint, spellings.mid(0, inHint).join(", "));
}

void EngineVocabularyTest::dollarIsWrittenTwice()
{
    // Each "$" is doubled, so "$$" becomes four; text with no "$" comes back unchanged.
    QCOMPARE(EngineVocabulary::replacementValue("$5 plan"), QString("$$5 plan"));
    QCOMPARE(EngineVocabulary::replacementValue("A$$B"), QString("A$$$$B"));
    QCOMPARE(EngineVocabulary::replacementValue("plain"), QString("plain"));
}

// Applies the rules as the speech engine does: each heard form as a whole word,
// ignoring case, in the given order.
static QString applied(QString text, const QList<QPair<QString, QString>> &rules)
{
    for (const auto &[form, spelling] : rules) {
        // escape() makes symbols in a form match literally. UseUnicodePropertiesOption lets \b
        // treat letters such as "é" as word characters.
        const QRegularExpression word(QStringLiteral("\\b") + QRegularExpression::escape(form) + QStringLiteral("\\b"),
                                      QRegularExpression::CaseInsensitiveOption
                                          | QRegularExpression::UseUnicodePropertiesOption);
        text.replace(word, spelling);
    }
    return text;
}

void EngineVocabularyTest::acceptedRulesGiveOneResultInAnyOrder()
{
    // Random lists from a few overlapping words: whatever the list, the rules that
    // are accepted give one result for any text, in any order, run once or twice.
    const QStringList words{"cube", "cuddle", "Kube", "jen", "Jen", "net", "netties", "k8s", "K8s", "ctl"};
    // A fixed seed makes every run draw the same lists, so a failure can be repeated.
    QRandomGenerator random(20261217);
    const auto phrase = [&] {
        QStringList picked;
        // Each phrase has one or two words drawn from the list, with repeats allowed.
        const int count = 1 + int(random.bounded(2));
        for (int i = 0; i < count; ++i)
            picked.append(words[int(random.bounded(words.size()))]);
        return picked.join(' ');
    };
    for (int round = 0; round < 300; ++round) {
        QStringList lines;
        const int entries = 1 + int(random.bounded(6));
        for (int i = 0; i < entries; ++i)
            lines.append(phrase() + QStringLiteral(" -> ") + phrase());
        const EngineVocabulary::Built result = built(lines.join('\n'));
        QList<QPair<QString, QString>> reversed(result.replacements.crbegin(), result.replacements.crend());
        for (int sample = 0; sample < 5; ++sample) {
            const QString text = phrase() + QStringLiteral(" and ") + phrase() + QLatin1Char(' ') + phrase();
            // A second forward pass must leave the text unchanged.
            const QString once = applied(text, result.replacements);
            QVERIFY2(applied(once, result.replacements) == once,
                     qPrintable(lines.join(" | ") + " on " + text + " gives " + once));
            // Running the rules in reverse order, applied twice, must reach the same text as a
            // single forward pass.
            QVERIFY2(applied(applied(text, reversed), reversed) == once,
                     qPrintable(lines.join(" | ") + " on " + text + " in reverse"));
        }
    }
}

QTEST_GUILESS_MAIN(EngineVocabularyTest)
#include "tst_enginevocabulary.moc"
