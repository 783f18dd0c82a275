/*
 * Tests VocabularyList, which reads and writes the vocabulary file. parse turns file text into
 * entries (spelling, heard forms, line number) plus one problem sentence per broken line.
 * parseLine checks a single line with the same rules and returns an unprefixed message. lineFor
 * writes an entry back as a line. The withLine… functions edit one numbered line of the text and
 * leave the others as they were. read and write handle the file on disk, and defaultPath finds it
 * under the XDG config home. The parse tests cover spacing, comments, special tokens and the
 * limits of 40 characters, 4 words and 64 heard forms.
 */
#include "vocabulary/vocabularylist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class VocabularyListTest : public QObject {
    Q_OBJECT

private slots:
    void goodLines_data();
    void goodLines();
    void brokenLines_data();
    void brokenLines();
    void brokenLinesDoNotStopTheRest();
    void parseLineMatchesTheFile_data();
    void parseLineMatchesTheFile();
    void lineForReadsBack();
    void editsKeepTheOtherLines_data();
    void editsKeepTheOtherLines();
    void writeIsPrivateAndReadsBack();
    void readFailures();
    void defaultPathFollowsXdgConfigHome();
};

using Entries = QList<VocabularyEntry>;

static VocabularyEntry entry(const QString &spelling, const QStringList &heard, int line)
{
    return VocabularyEntry{spelling, heard, line};
}

// The heard forms "w1" to "wN".
static QStringList forms(int count)
{
    QStringList result;
    for (int i = 1; i <= count; ++i)
        result << QStringLiteral("w%1").arg(i);
    return result;
}

void VocabularyListTest::goodLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Entries>("entries");

    QTest::newRow("a word") << "Kubernetes\n" << Entries{entry("Kubernetes", {}, 1)};
    // Leading, trailing and repeated spaces fold to single spaces.
    QTest::newRow("a phrase, spaces folded") << "  Jen    Alvarez \n" << Entries{entry("Jen Alvarez", {}, 1)};
    QTest::newRow("no line feed at the end") << "kubectl" << Entries{entry("kubectl", {}, 1)};
    QTest::newRow("carriage returns") << "a\r\nb\r\n" << Entries{entry("a", {}, 1), entry("b", {}, 2)};
    QTest::newRow("comments and blanks keep line numbers")
        << "# my words\n\n   # indented comment\nKubernetes\n" << Entries{entry("Kubernetes", {}, 4)};
    // A "#" counts as a comment only when it is the first character after leading whitespace.
    QTest::newRow("a hash inside a word is no comment") << "C#\nF# -> F sharp\n"
                                                        << Entries{entry("C#", {}, 1), entry("F sharp", {"F#"}, 2)};
    QTest::newRow("heard forms")
        << "cooper netties, cube netties -> Kubernetes\n"
        << Entries{entry("Kubernetes", {"cooper netties", "cube netties"}, 1)};
    QTest::newRow("heard forms, odd spacing") << "  cooper   netties ,cube netties->Kubernetes  \n"
                                              << Entries{entry("Kubernetes", {"cooper netties", "cube netties"}, 1)};
    // Heard forms that differ only in case are kept once, as first written.
    QTest::newRow("a heard form repeated apart from case is kept once")
        << "jen, JEN -> Jen Alvarez\n" << Entries{entry("Jen Alvarez", {"jen"}, 1)};
    // The form identical to the spelling is dropped, but the case variant "kubernetes" stays.
    QTest::newRow("a heard form equal to the spelling corrects nothing")
        << "Kubernetes, kubernetes -> Kubernetes\n" << Entries{entry("Kubernetes", {"kubernetes"}, 1)};
    // Lines with the same spelling are not merged, so each keeps its own line number.
    QTest::newRow("the same spelling on two lines stays two entries")
        << "a -> X\nb -> X\n" << Entries{entry("X", {"a"}, 1), entry("X", {"b"}, 2)};
    // 9 + 10 + 9 + 9 letters and 3 spaces make exactly 40 characters in 4 words, both at their
    // limits.
    QTest::newRow("40 characters, 4 words")
        << QString(QString(9, 'a') + ' ' + QString(10, 'b') + ' ' + QString(9, 'c') + ' ' + QString(9, 'd')) + '\n'
        << Entries{entry(QString(9, 'a') + ' ' + QString(10, 'b') + ' ' + QString(9, 'c') + ' ' + QString(9, 'd'),
                         {}, 1)};
    // Each "é" is two bytes in UTF-8, but the limit counts 40 characters, so this line passes.
    QTest::newRow("40 characters counted as characters, not bytes")
        << QString(40, QChar(0x00e9)) + '\n' << Entries{entry(QString(40, QChar(0x00e9)), {}, 1)};
    // The tokens are removed without adding a space, so "Kube" and "rnetes" join into
    // "Kubernetes".
    QTest::newRow("special tokens left out of a spelling")
        << "<|im_end|>Kube<think>rnetes</think>\n" << Entries{entry("Kubernetes", {}, 1)};
    QTest::newRow("special tokens left out of heard forms")
        << "cube <|im_start|>netties -> Kubernetes<|endoftext|>\n"
        << Entries{entry("Kubernetes", {"cube netties"}, 1)};
    // A lone "|" or angle-bracketed word is not one of the stripped token shapes and stays in the
    // text.
    QTest::newRow("a stray bar or angle stays") << "a|b <c> -> X\n" << Entries{entry("X", {"a|b <c>"}, 1)};
    QTest::newRow("64 heard forms") << forms(64).join(QStringLiteral(", ")) + " -> X\n"
                                    << Entries{entry("X", forms(64), 1)};
    // 40 forms plus 20 uppercased repeats make 60 in all, under 64, and the repeats are dropped.
    QTest::newRow("repeats apart from case among many")
        << forms(40).join(QStringLiteral(", ")) + ", " + forms(20).join(QStringLiteral(", ")).toUpper() + " -> X\n"
        << Entries{entry("X", forms(40), 1)};
}

void VocabularyListTest::goodLines()
{
    QFETCH(QString, text);
    QFETCH(Entries, entries);
    const VocabularyList::Parsed parsed = VocabularyList::parse(text);
    QCOMPARE(parsed.problems, QList<VocabularyProblem>());
    QCOMPARE(parsed.entries, entries);
}

void VocabularyListTest::brokenLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("says");

    QTest::newRow("nothing after the arrow") << "cooper netties ->" << "Nothing follows \"->\"";
    QTest::newRow("nothing before the arrow") << "-> Kubernetes" << "A heard form before \"->\" is empty";
    QTest::newRow("an empty heard form") << "a,, b -> X" << "A heard form before \"->\" is empty";
    QTest::newRow("two arrows") << "a -> b -> c" << "more than one \"->\"";
    QTest::newRow("commas without an arrow") << "Kubernetes, kubectl" << "holds commas but no \"->\"";
    QTest::newRow("spelling too long") << QString(41, 'x') << "longer than 40 characters";
    QTest::newRow("heard form too long") << QString(41, 'x') + " -> X" << "longer than 40 characters";
    QTest::newRow("five words") << "one two three four five" << "more than 4 words";
    QTest::newRow("heard form of five words") << "one two three four five -> X" << "more than 4 words";
    QTest::newRow("a control character") << QString("Kuber") + QChar(0x07) + "netes" << "control character";
    QTest::newRow("65 heard forms") << forms(65).join(QStringLiteral(", ")) + " -> X" << "more than 64 heard forms";
    // 64 distinct forms plus a repeated "w1" are refused, so the 64-form limit counts forms before
    // duplicates are dropped.
    QTest::newRow("65 heard forms, repeats counted") << forms(64).join(QStringLiteral(", ")) + ", w1 -> X"
                                                     << "more than 64 heard forms";
    QTest::newRow("only special tokens") << "<|im_end|> <think>" << "special tokens";
    // A heard form made only of special tokens is empty once they are stripped, and is reported as
    // an empty heard form.
    QTest::newRow("a heard form of special tokens only") << "a, <|x|> -> X" << "A heard form before \"->\" is empty";
}

void VocabularyListTest::brokenLines()
{
    QFETCH(QString, line);
    QFETCH(QString, says);
    const VocabularyList::Parsed parsed = VocabularyList::parse("# words\n" + line + "\n");
    QCOMPARE(parsed.entries, Entries());
    QCOMPARE(parsed.problems.size(), 1);
    QCOMPARE(parsed.problems[0].line, 2);
    QVERIFY2(parsed.problems[0].sentence.startsWith("Line 2: "), qPrintable(parsed.problems[0].sentence));
    QVERIFY2(parsed.problems[0].sentence.contains(says), qPrintable(parsed.problems[0].sentence));
    QVERIFY(parsed.problems[0].sentence.endsWith('.'));
}

void VocabularyListTest::brokenLinesDoNotStopTheRest()
{
    const VocabularyList::Parsed parsed =
        VocabularyList::parse("Kubernetes\n-> nothing\nJen Alvarez\na -> b -> c\nkubectl");
    QCOMPARE(parsed.entries,
             (Entries{entry("Kubernetes", {}, 1), entry("Jen Alvarez", {}, 3), entry("kubectl", {}, 5)}));
    QCOMPARE(parsed.problems.size(), 2);
    QCOMPARE(parsed.problems[0].line, 2);
    QCOMPARE(parsed.problems[1].line, 4);
}

void VocabularyListTest::parseLineMatchesTheFile_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("good");
    QTest::newRow("word") << "Kubernetes" << true;
    QTest::newRow("corrections") << "cube cuddle -> kubectl" << true;
    QTest::newRow("broken") << "a -> b -> c" << false;
    // Blank lines, comments and text with two lines all give no entry from parseLine, together
    // with a problem message.
    QTest::newRow("blank") << "   " << false;
    QTest::newRow("comment") << "# note" << false;
    QTest::newRow("two lines") << "a\nb" << false;
}

void VocabularyListTest::parseLineMatchesTheFile()
{
    QFETCH(QString, line);
    QFETCH(bool, good);
    QString problem;
    const std::optional<VocabularyEntry> one = VocabularyList::parseLine(line, &problem);
    QCOMPARE(one.has_value(), good);
    QCOMPARE(problem.isEmpty(), good);
    // For a good line, parseLine must agree with parse on both the spelling and the heard forms.
    if (good) {
        const VocabularyList::Parsed parsed = VocabularyList::parse(line);
        QCOMPARE(parsed.entries.size(), 1);
        QCOMPARE(one->spelling, parsed.entries[0].spelling);
        QCOMPARE(one->heardForms, parsed.entries[0].heardForms);
    } else {
        // parseLine knows no line number, so its message has no "Line N: " prefix but still ends
        // with a period.
        QVERIFY(!problem.startsWith("Line"));
        QVERIFY(problem.endsWith('.'));
    }
}

void VocabularyListTest::lineForReadsBack()
{
    for (const VocabularyEntry &original :
         {entry("Kubernetes", {}, 0), entry("Kubernetes", {"cooper netties", "cube netties"}, 0),
          entry("C#", {"see sharp"}, 0)}) {
        // Each entry, including one with "#" and one with several forms, must survive writing with
        // lineFor and reading back with parseLine.
        const std::optional<VocabularyEntry> back = VocabularyList::parseLine(VocabularyList::lineFor(original));
        QVERIFY(back);
        QCOMPARE(*back, original);
    }
}

void VocabularyListTest::editsKeepTheOtherLines_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expected");

    // Line numbers count every line of the file, including comments and blanks, starting at 1.
    const QString text = "# mine\nKubernetes\n\n# people\nJen Alvarez\n";
    QTest::newRow("replace") << "replace" << 2 << "# mine\nk8s -> Kubernetes\n\n# people\nJen Alvarez\n";
    // Removing a line also removes its line feed, so the lines below move up one.
    QTest::newRow("remove") << "remove" << 2 << "# mine\n\n# people\nJen Alvarez\n";
    QTest::newRow("remove the last") << "remove" << 5 << "# mine\nKubernetes\n\n# people\n";
    // Adding ignores the line number and appends the new line at the end, with its own line feed.
    QTest::newRow("add") << "add" << 0 << text + "k8s -> Kubernetes\n";
    // A line number outside the file (6 here, or 0 for removal) leaves the text unchanged.
    QTest::newRow("replace out of range") << "replace" << 6 << text;
    QTest::newRow("remove out of range") << "remove" << 0 << text;
}

void VocabularyListTest::editsKeepTheOtherLines()
{
    QFETCH(QString, edit);
    QFETCH(int, line);
    QFETCH(QString, expected);
    const QString text = "# mine\nKubernetes\n\n# people\nJen Alvarez\n";
    const QString newLine = "k8s -> Kubernetes";
    const QString edited = edit == "replace" ? VocabularyList::withLineReplaced(text, line, newLine)
                         : edit == "remove"  ? VocabularyList::withLineRemoved(text, line)
                                             : VocabularyList::withLineAdded(text, newLine);
    QCOMPARE(edited, expected);

    // The same edits on a file without its last line feed, and on no file at all.
    QCOMPARE(VocabularyList::withLineAdded("Kubernetes", "kubectl"), QString("Kubernetes\nkubectl\n"));
    QCOMPARE(VocabularyList::withLineAdded(QString(), "kubectl"), QString("kubectl\n"));
    QCOMPARE(VocabularyList::withLineRemoved("kubectl", 1), QString());
}

void VocabularyListTest::writeIsPrivateAndReadsBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Neither "config" nor "config/Tarnik" exists yet, so write has to create both directories.
    const QString path = dir.filePath("config/Tarnik/vocabulary.txt");
    const QString text = QStringLiteral("# mine\nKubernetes\ncafé -> Café Müller\n");
    QString error;
    QVERIFY2(VocabularyList::write(path, text, &error), qPrintable(error));
    QCOMPARE(VocabularyList::read(path, &error), std::optional<QString>(text));
    const auto mode = [](const QString &at) {
        struct stat info {};
        // The 0777 mask keeps only the permission bits; 0 stands for a path that stat could not
        // read.
        return ::stat(QFile::encodeName(at).constData(), &info) == 0 ? info.st_mode & 0777 : 0u;
    };
    // The file must be readable by its owner only (0600), and each directory write creates must be
    // 0700.
    QCOMPARE(mode(path), 0600u);
    QCOMPARE(mode(dir.filePath("config")), 0700u);
    QCOMPARE(mode(dir.filePath("config/Tarnik")), 0700u);
    // A second write replaces the text.
    QVERIFY(VocabularyList::write(path, "kubectl\n", &error));
    QCOMPARE(VocabularyList::read(path), std::optional<QString>("kubectl\n"));

    // A write that cannot happen leaves the old file as it was.
    QVERIFY(QFile::setPermissions(dir.filePath("config/Tarnik"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // The check is skipped for root, because root ignores these permission bits.
    if (::geteuid() != 0) {
        QVERIFY(!VocabularyList::write(path, "lost\n", &error));
        QVERIFY2(error.startsWith("The vocabulary file ") && error.endsWith('.'), qPrintable(error));
        // The failed write leaves the earlier "kubectl\n" in place.
        QCOMPARE(VocabularyList::read(path), std::optional<QString>("kubectl\n"));
    }
    // Restoring write permission lets QTemporaryDir delete the tree afterwards.
    QFile::setPermissions(dir.filePath("config/Tarnik"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                             | QFileDevice::ExeOwner);
}

void VocabularyListTest::readFailures()
{
    QTemporaryDir dir;
    QString error;
    // A missing file reads as an empty string rather than std::nullopt, which means an empty list.
    QCOMPARE(VocabularyList::read(dir.filePath("none.txt"), &error), std::optional<QString>(QString()));

    QVERIFY(QDir(dir.path()).mkdir("folder.txt"));
    // A directory with the file's name is refused with a message, and read returns std::nullopt.
    QCOMPARE(VocabularyList::read(dir.filePath("folder.txt"), &error), std::nullopt);
    QVERIFY2(error.contains("not a regular file"), qPrintable(error));

    QFile latin1(dir.filePath("latin1.txt"));
    QVERIFY(latin1.open(QIODevice::WriteOnly));
    // The "\xe9" byte on its own is not valid UTF-8, so read refuses the file.
    latin1.write("caf\xe9\n");
    latin1.close();
    QCOMPARE(VocabularyList::read(latin1.fileName(), &error), std::nullopt);
    QVERIFY2(error.contains("not UTF-8"), qPrintable(error));

    QFile marked(dir.filePath("marked.txt"));
    QVERIFY(marked.open(QIODevice::WriteOnly));
    // A leading UTF-8 byte order mark is dropped from the text that read returns.
    marked.write("\xef\xbb\xbfKubernetes\n");
    marked.close();
    QCOMPARE(VocabularyList::read(marked.fileName(), &error), std::optional<QString>("Kubernetes\n"));
}

void VocabularyListTest::defaultPathFollowsXdgConfigHome()
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // An absolute XDG_CONFIG_HOME is used as the base; a relative value is ignored, just as if it
    // were unset, and "~/.config" is used instead.
    qputenv("XDG_CONFIG_HOME", "/tmp/xdg-config");
    QCOMPARE(VocabularyList::defaultPath(), QString("/tmp/xdg-config/Tarnik/vocabulary.txt"));
    qputenv("XDG_CONFIG_HOME", "relative");
    QCOMPARE(VocabularyList::defaultPath(), QDir::homePath() + "/.config/Tarnik/vocabulary.txt");
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(VocabularyList::defaultPath(), QDir::homePath() + "/.config/Tarnik/vocabulary.txt");
    // The variable is restored only if it was set before; otherwise it stays unset after
    // qunsetenv.
    if (!saved.isNull())
        qputenv("XDG_CONFIG_HOME", saved);
}

QTEST_GUILESS_MAIN(VocabularyListTest)
#include "tst_vocabularylist.moc"
