// The engine configuration: its template, the quoting of the support path and of the
// vocabulary, and the write / unchanged / keep decision on real files.

#include "catalogue/errors.h"
#include "store/enginelog.h"
#include "supervisor/managedconfig.h"
#include "vocabulary/vocabularylist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <toml++/toml.h>

using ManagedConfig::Action;
using EngineVocabulary::Built;

// QTest::addColumn and QFETCH need these metatype declarations to carry Action and Built values
// through data rows.
Q_DECLARE_METATYPE(ManagedConfig::Action)
Q_DECLARE_METATYPE(EngineVocabulary::Built)

namespace {

// Returns the file's bytes, or a fixed marker when the file cannot be opened, so a missing file
// never compares equal to expected empty content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Truncates any earlier content and checks that the full byte count was written, so later
// comparisons start from exactly these bytes.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Builds a vocabulary value from a hint and (heard, spelling) pairs, so each test row can state
// its list inline.
Built vocabulary(const QString &hint, const QList<QPair<QString, QString>> &replacements)
{
    Built built;
    built.hint = hint;
    built.replacements = replacements;
    return built;
}

// A default-constructed vocabulary that stands for no list; the tests expect it to add no
// vocabulary block at all.
const Built kNone;
// Two misheard phrases that map to one spelling, plus a hint. This gives a block with a prompt
// line and two replacement lines.
const Built kWords = vocabulary(QStringLiteral("Kubernetes, Jen Alvarez"),
                                {{QStringLiteral("cooper netties"), QStringLiteral("Kubernetes")},
                                 {QStringLiteral("cube netties"), QStringLiteral("Kubernetes")}});

// Fixes every fact except the layout and the paste choice (Wayland, KDE, dotool installed, uinput
// writable), so a typing plan changes only where a test asks it to.
TypingPlan::Plan typingFor(const QString &layout, bool paste = false)
{
    TypingPlan::Facts facts;
    facts.session = TypingPlan::Session::Wayland;
    facts.desktop = TypingPlan::Desktop::Kde;
    facts.installed = {QStringLiteral("dotool")};
    facts.uinputWritable = true;
    facts.keyboard = {layout, {}};
    facts.paste = paste;
    return TypingPlan::plan(facts);
}

// A missing key or a non-string node reads as an empty QString, so a misplaced key fails the
// comparison instead of throwing.
template <typename Node>
QString toText(const toml::node_view<Node> &node)
{
    return QString::fromStdString(node.value_or(std::string()));
}

} // namespace

class TestManagedConfig final : public QObject {
    Q_OBJECT

private slots:
    // Checks the plain template, with no vocabulary and no typing plan, line by line against the
    // support path it was given.
    void templateShape()
    {
        const QString text = ManagedConfig::configTemplate(QStringLiteral("/home/a/.local/share/Tarnik"));
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Exactly 52 lines with no trailing line feed. The decision tests rely on this count: one
        // added final line feed already counts as an edit.
        QCOMPARE(lines.size(), 52);
        QVERIFY(!text.endsWith(QLatin1Char('\n')));
        QCOMPARE(lines[0], QStringLiteral("# Tarnik managed VoxType configuration. Edit, then quit and restart Tarnik."));
        // The model path is the support directory plus the file name, inside a TOML basic string.
        QCOMPARE(lines[19], QStringLiteral("model = \"/home/a/.local/share/Tarnik/whisper.bin\""));
        QCOMPARE(lines[41], QStringLiteral("# Upstream defaults to a desktop notification containing the transcript. "
                                           "Keep dictation private."));
        // The post-processing command runs the link under the support directory through exec with
        // a shell-quoted path.
        QCOMPARE(lines[47], QStringLiteral("command = \"exec '/home/a/.local/share/Tarnik/Scrivel'\""));
        QVERIFY(lines[50].startsWith(QStringLiteral("# ")));
        QCOMPARE(lines[51], QStringLiteral("fallback_on_empty = false"));
        // Without a vocabulary, the template holds neither the prompt key nor any text table.
        QVERIFY(!text.contains(QStringLiteral("initial_prompt")));
        QVERIFY(!text.contains(QStringLiteral("[text")));
    }

    // The shipped digests: today's template, normalised, whatever the directory, and
    // the one before (with fallback_on_empty = true), which is then rewritten.
    void shippedDigests_data()
    {
        // Two support paths, one with a space, show that the shipped digest set does not depend on
        // where the support directory is.
        QTest::addColumn<QString>("support");
        QTest::newRow("home") << QStringLiteral("/home/a/.local/share/Tarnik");
        QTest::newRow("override") << QStringLiteral("/tmp/x y/support");
    }
    // The digest is taken together with the support path, so the same fixed set matches the
    // template for any directory.
    void shippedDigests()
    {
        QFETCH(QString, support);
        QCOMPARE(ManagedConfig::shippedDigests().size(), 2);
        const QString current = ManagedConfig::configTemplate(support);
        QVERIFY(ManagedConfig::shippedDigests().contains(ManagedConfig::digest(current, support)));

        // Rebuilds the earlier shipped text: remove the comment at index 50, leaving 51 lines, and
        // turn the last setting back to true.
        QStringList earlier = current.split(QLatin1Char('\n'));
        earlier.removeAt(50);
        earlier.last() = QStringLiteral("fallback_on_empty = true");
        const QString earlierText = earlier.join(QLatin1Char('\n'));
        QVERIFY(ManagedConfig::shippedDigests().contains(ManagedConfig::digest(earlierText, support)));
        // A file equal to the earlier shipped default is replaced both without and with a
        // vocabulary, since neither the user nor the current version wrote it.
        QCOMPARE(ManagedConfig::action(earlierText, support), Action::Write);
        QCOMPARE(ManagedConfig::action(earlierText, support, kWords), Action::Write);
    }

    // Each row gives raw text, its expected TOML basic string and its expected single-quoted shell
    // word.
    void quoting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toml");
        QTest::addColumn<QString>("shell");
        QTest::newRow("plain") << "/a/b" << "\"/a/b\"" << "'/a/b'";
        // Inside single quotes a quote cannot be escaped, so it closes the quoted part, adds an
        // escaped quote and reopens: ' becomes '\''.
        QTest::newRow("single quote") << "/a'b" << "\"/a'b\"" << "'/a'\\''b'";
        QTest::newRow("double quote") << "/a\"b" << "\"/a\\\"b\"" << "'/a\"b'";
        QTest::newRow("backslash") << "/a\\b" << "\"/a\\\\b\"" << "'/a\\b'";
        QTest::newRow("line feed") << "/a\nb" << "\"/a\\nb\"" << "'/a\nb'";
        // Backslashes first: the backslash that escapes a quote is not doubled again.
        QTest::newRow("backslash then quote") << "\\\"" << "\"\\\\\\\"\"" << "'\\\"'";
        QTest::newRow("carriage return") << "a\rb" << "\"a\\u000Db\"" << "'a\rb'";
        // A tab is allowed raw inside a TOML basic string, so it is left as it is.
        QTest::newRow("tab stays") << "a\tb" << "\"a\tb\"" << "'a\tb'";
    }
    // Both quoting functions run on the same input, so each row checks one character against both
    // targets.
    void quoting()
    {
        QFETCH(QString, text);
        QFETCH(QString, toml);
        QFETCH(QString, shell);
        QCOMPARE(ManagedConfig::tomlString(text), toml);
        QCOMPARE(ManagedConfig::shellQuoted(text), shell);
    }

    // Builds edited and older variants of the template by targeted string replacements, then
    // states the expected write, unchanged or keep decision for each.
    void decision_data()
    {
        const QString support = QStringLiteral("/home/a/Tarnik");
        const QString current = ManagedConfig::configTemplate(support);
        QString older = current;
        // Another version's default, which differs only in one timeout. The rows that expect a
        // write add it to the shipped set.
        older.replace(QStringLiteral("timeout_ms = 60000"), QStringLiteral("timeout_ms = 30000"));
        QString edited = current;
        // A user's edit to a setting outside any block. With no vocabulary involved, this makes
        // the file the user's.
        edited.replace(QStringLiteral("language = \"en\""), QStringLiteral("language = \"de\""));

        // Tarnik's own file with a vocabulary, and the ways a user may have changed it.
        const QString own = ManagedConfig::configTemplate(support, kWords);
        // The block's text no longer matches what the list would produce, so the block counts as
        // the user's.
        QString valueInBlock = own;
        valueInBlock.replace(QStringLiteral("\"cube netties\" = \"Kubernetes\""),
                             QStringLiteral("\"cube netties\" = \"K8s\""));
        // An extra replacement line inside the block is also a user edit, even though the other
        // lines are unchanged.
        QString lineAddedToBlock = own;
        lineAddedToBlock.replace(QStringLiteral("\"cube netties\" = \"Kubernetes\""),
                                 QStringLiteral("\"cube netties\" = \"Kubernetes\"\n\"jen\" = \"Jen\""));
        QString editedOutsideBlock = own;
        editedOutsideBlock.replace(QStringLiteral("language = \"en\""), QStringLiteral("language = \"de\""));
        const QStringList block = ManagedConfig::vocabularyBlock(kWords);
        // A correct block, but appended after the last table, so its keys would land in a
        // different table than the generated position.
        QString blockMoved = current + QLatin1Char('\n') + block.join(QLatin1Char('\n'));
        // Only the block's first, comment line is inserted at the usual place, with none of the
        // key lines that follow it.
        QString markerAlone = current;
        markerAlone.replace(QStringLiteral("cold_model_timeout_secs = 0"),
                            QStringLiteral("cold_model_timeout_secs = 0\n") + block.first());
        // Removes the prompt line together with its preceding line feed, leaving the rest of the
        // block in place.
        QString promptDropped = own;
        promptDropped.remove(QStringLiteral("\ninitial_prompt = \"Kubernetes, Jen Alvarez\""));

        QTest::addColumn<QString>("support");
        // An empty optional stands for no file, which differs from an existing empty file.
        QTest::addColumn<std::optional<QString>>("existing");
        QTest::addColumn<Built>("vocabulary");
        QTest::addColumn<QStringList>("extraShipped");  // templates of other versions
        QTest::addColumn<Action>("expected");
        // With no file, the template is always written.
        QTest::newRow("no file") << support << std::optional<QString>() << kNone << QStringList() << Action::Write;
        QTest::newRow("current") << support << std::optional<QString>(current) << kNone << QStringList()
                                 << Action::Unchanged;
        QTest::newRow("default of another version")
            << support << std::optional<QString>(older) << kNone << QStringList{older} << Action::Write;
        QTest::newRow("edited value") << support << std::optional<QString>(edited) << kNone << QStringList{older}
                                      << Action::Keep;
        QTest::newRow("added comment") << support << std::optional<QString>(QStringLiteral("# mine\n") + current)
                                       << kNone << QStringList() << Action::Keep;
        QTest::newRow("added final line feed") << support << std::optional<QString>(current + QLatin1Char('\n'))
                                               << kNone << QStringList() << Action::Keep;
        // An empty but present file is not a shipped default, so it is kept rather than
        // overwritten.
        QTest::newRow("empty file") << support << std::optional<QString>(QString()) << kNone << QStringList()
                                    << Action::Keep;
        // The digest normalises only the support path it is given, so a template naming another
        // directory matches no shipped digest.
        QTest::newRow("copied from another support directory")
            << support << std::optional<QString>(ManagedConfig::configTemplate(QStringLiteral("/old/Tarnik")))
            << kNone << QStringList() << Action::Keep;

        // A pristine current template with a list now present is rewritten to add the block.
        QTest::newRow("no vocabulary yet, now a list") << support << std::optional<QString>(current) << kWords
                                                       << QStringList() << Action::Write;
        QTest::newRow("own file with the list") << support << std::optional<QString>(own) << kWords << QStringList()
                                                << Action::Unchanged;
        QTest::newRow("own file, list changed since")
            << support << std::optional<QString>(own)
            << vocabulary(QStringLiteral("Kubernetes"), {{QStringLiteral("cooper netties"), QStringLiteral("Kubernetes")}})
            << QStringList() << Action::Write;
        // The file carries the block of a list that is now empty. Because the file is the
        // application's own, it is rewritten without the block.
        QTest::newRow("own file, list emptied since") << support << std::optional<QString>(own) << kNone
                                                      << QStringList() << Action::Write;
        // The block is recognised and set aside, and the remaining text matches another version's
        // default, so the file is rewritten.
        QTest::newRow("own file of another version with a list")
            << support << std::optional<QString>(ManagedConfig::configTemplate(support, kWords).replace(
                              QStringLiteral("timeout_ms = 60000"), QStringLiteral("timeout_ms = 30000")))
            << kWords << QStringList{older} << Action::Write;
        QTest::newRow("value edited inside the block") << support << std::optional<QString>(valueInBlock) << kWords
                                                       << QStringList() << Action::Keep;
        // Even when the list has since been emptied, an edited block keeps the file as the user's.
        QTest::newRow("value edited inside the block, list changed since")
            << support << std::optional<QString>(valueInBlock) << kNone << QStringList() << Action::Keep;
        QTest::newRow("line added to the block") << support << std::optional<QString>(lineAddedToBlock) << kWords
                                                 << QStringList() << Action::Keep;
        QTest::newRow("line taken from the block") << support << std::optional<QString>(promptDropped) << kWords
                                                   << QStringList() << Action::Keep;
        QTest::newRow("edited outside the block") << support << std::optional<QString>(editedOutsideBlock) << kWords
                                                  << QStringList() << Action::Keep;
        QTest::newRow("block moved to another table") << support << std::optional<QString>(blockMoved) << kWords
                                                      << QStringList() << Action::Keep;
        QTest::newRow("block twice")
            << support << std::optional<QString>(own + QLatin1Char('\n') + block.join(QLatin1Char('\n'))) << kWords
            << QStringList() << Action::Keep;
        QTest::newRow("marker without its lines") << support << std::optional<QString>(markerAlone) << kNone
                                                  << QStringList() << Action::Keep;
    }
    // Extends the shipped set with each row's extra templates, using the same support path, then
    // asks for the decision.
    void decision()
    {
        QFETCH(QString, support);
        QFETCH(std::optional<QString>, existing);
        QFETCH(Built, vocabulary);
        QFETCH(QStringList, extraShipped);
        QFETCH(Action, expected);
        QSet<QString> shipped = ManagedConfig::shippedDigests();
        for (const QString &text : extraShipped)
            shipped.insert(ManagedConfig::digest(text, support));
        // The four-argument action overload takes the shipped digest set explicitly, so rows can
        // add other versions' defaults.
        QCOMPARE(ManagedConfig::action(existing, support, vocabulary, shipped), expected);
    }

    // The vocabulary block: where it sits, what it holds, and that it is absent
    // when the list gives the engine nothing.
    void vocabularyBlockShape()
    {
        const QString support = QStringLiteral("/home/a/Tarnik");
        const QStringList plain = ManagedConfig::configTemplate(support).split(QLatin1Char('\n'));
        const QStringList lines = ManagedConfig::configTemplate(support, kWords).split(QLatin1Char('\n'));
        const QStringList block = ManagedConfig::vocabularyBlock(kWords);
        // Six lines: a comment, the prompt, a blank line, the table header and one line per
        // replacement pair.
        QCOMPARE(block.size(), 6);
        QVERIFY(block[0].startsWith(QStringLiteral("# ")));
        // The comment names the list file, so someone reading the configuration can find where the
        // entries come from.
        QVERIFY(block[0].contains(QStringLiteral("vocabulary.txt")));
        QCOMPARE(block.mid(1), (QStringList{QStringLiteral("initial_prompt = \"Kubernetes, Jen Alvarez\""), QString(),
                                            QStringLiteral("[text.replacements]"),
                                            QStringLiteral("\"cooper netties\" = \"Kubernetes\""),
                                            QStringLiteral("\"cube netties\" = \"Kubernetes\"")}));
        // Right after the [whisper] table's last setting; the rest is the plain template.
        const qsizetype at = plain.indexOf(QStringLiteral("cold_model_timeout_secs = 0")) + 1;
        // The block sits directly after the last setting of the whisper table, before the next
        // table begins.
        QCOMPARE(lines.mid(at, block.size()), block);
        QStringList rest = lines;
        // Removing the block from the vocabulary template must give back the plain template
        // exactly, which shows that nothing else moved.
        rest.remove(at, block.size());
        QCOMPARE(rest, plain);

        // No hint and no pairs give an empty block, so the template stays the plain one.
        QVERIFY(ManagedConfig::vocabularyBlock(kNone).isEmpty());
        // A hint with no pairs gives two lines: the comment and the prompt, with no table header.
        const QStringList hintOnly = ManagedConfig::vocabularyBlock(vocabulary(QStringLiteral("Jen Alvarez"), {}));
        QCOMPARE(hintOnly.size(), 2);
        QCOMPARE(hintOnly[1], QStringLiteral("initial_prompt = \"Jen Alvarez\""));
        // Pairs with an empty hint omit the prompt line, keeping the comment, a blank line, the
        // header and the pair.
        const QStringList correctionsOnly = ManagedConfig::vocabularyBlock(
            vocabulary(QString(), {{QStringLiteral("cube cuddle"), QStringLiteral("kubectl")}}));
        QCOMPARE(correctionsOnly.mid(1), (QStringList{QString(), QStringLiteral("[text.replacements]"),
                                                      QStringLiteral("\"cube cuddle\" = \"kubectl\"")}));
    }

    // What the engine reads back (with toml++, as the engine double does) is what was
    // meant: quotes, backslashes, "$" (doubled for the engine's replacement syntax),
    // control characters and text beyond ASCII, in keys and values.
    void vocabularyRoundTrip_data()
    {
        // Each row supplies a hint and one heard/spelling pair. The test adds a second, plain pair
        // to check that entries stay separate.
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("heard");
        QTest::addColumn<QString>("spelling");
        QTest::newRow("plain") << "Kubernetes, Jen Alvarez" << "cooper netties" << "Kubernetes";
        QTest::newRow("quotes") << "\"Quoted\" Co" << "quoted co" << "\"Quoted\" Co";
        QTest::newRow("backslashes") << "C:\\Temp" << "see temp" << "C:\\Temp\\";
        // Dollar signs in the spelling are doubled by replacementValue, for example "US$ Corp $1
        // $$" becomes "US$$ Corp $$1 $$$$". The hint is written unchanged.
        QTest::newRow("dollar") << "US$ Corp, $HOME" << "us dollar corp" << "US$ Corp $1 $$";
        QTest::newRow("beyond ascii") << "Zoë Ångström, 東京, naïve café" << "zoe angstrom" << "Zoë Ångström 🚀";
        // Tab, bell, carriage return and delete must all come back as the same code points after
        // escaping and parsing.
        QTest::newRow("control characters") << "tab\there" << "bell\x07" << "line\rfeed\u007f";
        // Text shaped like TOML syntax must stay inside strings, both as a key and as a value.
        QTest::newRow("toml lookalikes") << "a = \"b\" # c" << "x.y" << "[table]";
    }
    // Generates the template with the row's vocabulary, parses it with toml++ and reads each key
    // and value back.
    void vocabularyRoundTrip()
    {
        QFETCH(QString, hint);
        QFETCH(QString, heard);
        QFETCH(QString, spelling);
        const QString support = QStringLiteral("/home/a/Tarnik");
        const QString text =
            ManagedConfig::configTemplate(support, vocabulary(hint, {{heard, spelling}, {QStringLiteral("jen"),
                                                                                          QStringLiteral("Jen")}}));
        // toml::parse throws on malformed input, so a bad escape shows up as a test failure that
        // carries the parser's message.
        toml::table table;
        try {
            table = toml::parse(text.toStdString());
        } catch (const toml::parse_error &error) {
            QFAIL(error.description().data());
        }
        QCOMPARE(toText(table["whisper"]["initial_prompt"]), hint);
        const toml::table *replacements = table["text"]["replacements"].as_table();
        QVERIFY(replacements);
        QCOMPARE(replacements->size(), std::size_t(2));
        // Looks up the key by the raw heard text, which shows the key's quoting too. The value
        // must be the dollar-doubled spelling.
        QCOMPARE(toText((*replacements)[heard.toStdString()]), EngineVocabulary::replacementValue(spelling));
        QCOMPARE(toText((*replacements)["jen"]), QStringLiteral("Jen"));
        // The rest of the configuration is still where it belongs.
        QCOMPARE(toText(table["whisper"]["model"]), support + QStringLiteral("/whisper.bin"));
        // The default true is used if the key is missing, so the comparison fails unless the file
        // itself says false.
        QCOMPARE(table["output"]["post_process"]["fallback_on_empty"].value_or(true), false);
        // The generated file must be recognised as the application's own for the same list,
        // whatever characters the list holds.
        QCOMPARE(ManagedConfig::action(text, support, vocabulary(hint, {{heard, spelling}, {QStringLiteral("jen"),
                                                                                          QStringLiteral("Jen")}})),
                 Action::Unchanged);
    }

    void replacementValueDoublesDollars()
    {
        // Each dollar becomes two, and already doubled ones are doubled again: "$$" gives four.
        QCOMPARE(EngineVocabulary::replacementValue(QStringLiteral("US$ 5")), QStringLiteral("US$$ 5"));
        QCOMPARE(EngineVocabulary::replacementValue(QStringLiteral("$$")), QStringLiteral("$$$$"));
    }

    // An empty list writes neither key; a long one never gives the engine a hint it
    // would cut. Built from the list as the launch does.
    void hintFromTheList_data()
    {
        // Rows are raw lines of the list file, parsed the same way a launch parses them.
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QStringList();
        // Lines starting with "#", with or without a following space, and blank lines are expected
        // to leave no entries.
        QTest::newRow("only comments") << QStringList{"# nothing yet", "", "#Kubernetes"};
        QStringList many;
        // Entries with multi-byte characters make the byte limit bind before a character count
        // would.
        for (int i = 0; i < 60; ++i)
            many << QStringLiteral("Wörtchen%1 Straße").arg(i);
        QTest::newRow("far over the limit") << many;
        // Zero-padding to two digits gives each entry, Entry00 to Entry29, the same length.
        QStringList exact;
        // 221 bytes of entries plus ", " joins: whole entries only, never cut inside one.
        for (int i = 0; i < 30; ++i)
            exact << QStringLiteral("Entry%1").arg(i, 2, 10, QLatin1Char('0'));
        QTest::newRow("around the limit") << exact;
    }
    // Builds the vocabulary from the parsed list, writes the template and checks the prompt key
    // against the byte limit.
    void hintFromTheList()
    {
        QFETCH(QStringList, lines);
        const VocabularyList::Parsed parsed = VocabularyList::parse(lines.join(QLatin1Char('\n')));
        const Built built = EngineVocabulary::build(parsed.entries);
        const QString text = ManagedConfig::configTemplate(QStringLiteral("/s"), built);
        const toml::table table = toml::parse(text.toStdString());
        const auto prompt = table["whisper"]["initial_prompt"].value<std::string>();
        // An empty list must give no prompt, no text table, and a template identical to the plain
        // one.
        if (parsed.entries.isEmpty()) {
            QVERIFY(!prompt);
            QVERIFY(!table["text"]);
            QCOMPARE(text, ManagedConfig::configTemplate(QStringLiteral("/s")));
            return;
        }
        QVERIFY(prompt);
        // The size of std::string counts UTF-8 bytes, which is the unit of the limit.
        QVERIFY2(prompt->size() <= std::size_t(EngineVocabulary::maxHintBytes), prompt->c_str());
        // Whole entries, in list order.
        const QStringList words = QString::fromStdString(*prompt).split(QStringLiteral(", "));
        // Splitting the prompt on the join text must give a prefix of the list, so entries are
        // neither reordered nor cut.
        QCOMPARE(words, lines.mid(0, words.size()));
    }

    // Carried out on disk, for support paths that need every kind of quoting. The file
    // must read back through a TOML parser to the very paths, and the command must reach
    // the Scrivel link through the shell.
    void applyOnDisk_data()
    {
        QTest::addColumn<QString>("directoryName");
        QTest::addColumn<QByteArray>("existing");   // "<none>" for no file
        QTest::addColumn<Action>("expected");
        QTest::addColumn<bool>("keptLine");
        const QByteArray none("<none>");
        QTest::newRow("none") << "Tarnik" << none << Action::Write << false;
        QTest::newRow("edit kept") << "Tarnik" << QByteArray("engine = \"whisper\"\n") << Action::Keep << true;
        QTest::newRow("single quote") << "it's" << none << Action::Write << false;
        QTest::newRow("double quote") << "say \"hi\"" << none << Action::Write << false;
        QTest::newRow("backslash") << "back\\slash" << none << Action::Write << false;
        QTest::newRow("line feed") << "two\nlines" << none << Action::Write << false;
        QTest::newRow("carriage return") << "odd\rname" << none << Action::Write << false;
    }
    // Runs apply against a real directory, then checks the file, the log, the parsed paths and the
    // command as the shell executes it.
    void applyOnDisk()
    {
        QFETCH(QString, directoryName);
        QFETCH(QByteArray, existing);
        QFETCH(Action, expected);
        QFETCH(bool, keptLine);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        // The directory name may contain quotes, a backslash or line breaks. Every path derived
        // from it inherits them.
        const QString support = root.path() + QLatin1Char('/') + directoryName;
        QVERIFY(QDir().mkpath(support));
        const QString file = ManagedConfig::path(support);
        // Only the rows that expect a kept file write one beforehand.
        if (existing != "<none>")
            writeFile(file, existing);
        const auto log = EngineLog::create(root.path() + QStringLiteral("/engine.log"));

        // With one argument shown beyond the support path, apply uses no vocabulary, as the
        // template it is compared with below also has none.
        QCOMPARE(ManagedConfig::apply(support, log), expected);
        QCOMPARE(readAll(root.path() + QStringLiteral("/engine.log")),
                 keptLine ? QByteArray("config.toml was edited, so it was kept without this version's VoxType "
                                       "defaults.\n")
                          : QByteArray());
        // A kept file must be byte-for-byte what was there before.
        if (expected == Action::Keep) {
            QCOMPARE(readAll(file), existing);
            return;
        }
        // The written file is exactly the plain template in UTF-8, with no trailing line feed
        // added.
        QCOMPARE(readAll(file), ManagedConfig::configTemplate(support).toUtf8());

        // encodeName converts the path into the local file-system encoding, so names with control
        // characters open correctly.
        const toml::table table = toml::parse_file(QFile::encodeName(file).toStdString());
        QCOMPARE(QString::fromStdString(table["whisper"]["model"].value_or(std::string())),
                 support + QStringLiteral("/whisper.bin"));
        const QString command =
            QString::fromStdString(table["output"]["post_process"]["command"].value_or(std::string()));
        // The command parsed from TOML must equal exec followed by the shell-quoted link path.
        // This checks both quoting layers at once.
        QCOMPARE(command, QStringLiteral("exec ") + ManagedConfig::shellQuoted(support + QStringLiteral("/Scrivel")));

        // The shell must find the link under the exact path.
        writeFile(support + QStringLiteral("/Scrivel"), "#!/bin/sh\necho reached\n");
        // Owner read and execute are enough for /bin/sh to run the script by path.
        QFile::setPermissions(support + QStringLiteral("/Scrivel"), QFile::ReadOwner | QFile::ExeOwner);
        QProcess shell;
        // exec replaces the shell with the script. Output of "reached" shows the quoted path led
        // to the file.
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(shell.readAllStandardOutput(), QByteArray("reached\n"));

        // The second launch finds its own file unchanged and leaves it alone.
        const QDateTime written = QFileInfo(file).lastModified();
        // The second apply recognises its own file and reports it as unchanged, without writing.
        QCOMPARE(ManagedConfig::apply(support, log), Action::Unchanged);
        // An unchanged modification time shows that the file was not written again.
        QCOMPARE(QFileInfo(file).lastModified(), written);
    }

    // A user-edited file is kept on each of several launches, with the same log line each time.
    void keptFileSurvivesEveryLaunch()
    {
        QTemporaryDir root;
        const QString support = root.path();
        // Only a trailing note is added, so every setting still matches the template, yet the text
        // differs from the template.
        const QByteArray edited = ManagedConfig::configTemplate(support).toUtf8() + "\n# my note";
        writeFile(ManagedConfig::path(support), edited);
        // Each pass creates the log anew. The test expects exactly one kept line, not an
        // accumulation across launches.
        for (int launch = 0; launch < 3; ++launch) {
            const auto log = EngineLog::create(root.path() + QStringLiteral("/engine.log"));
            QCOMPARE(ManagedConfig::apply(support, log), Action::Keep);
            QCOMPARE(readAll(root.path() + QStringLiteral("/engine.log")), ManagedConfig::keptLine().toUtf8());
        }
        QCOMPARE(readAll(ManagedConfig::path(support)), edited);
    }

    // A kept file and the vocabulary: the log (and, through the supervisor, the status)
    // says when the list cannot reach the engine, and only then.
    void keptFileAndTheVocabulary_data()
    {
        // "setting" edits a file without a block; "own block" edits one that carries the block of
        // the kWords list.
        QTest::addColumn<QString>("edit");  // what was edited: "setting" or "own block"
        QTest::addColumn<Built>("vocabulary");
        QTest::addColumn<bool>("leftOut");
        // A different list that has only a hint, standing in for a list changed after the file was
        // written.
        const Built other = vocabulary(QStringLiteral("Jen Alvarez"), {});
        QTest::newRow("edited, no list") << "setting" << kNone << false;
        QTest::newRow("edited, a list") << "setting" << kWords << true;
        QTest::newRow("edited beside the list's block") << "own block" << kWords << false;
        QTest::newRow("edited beside an older list's block") << "own block" << other << true;
        QTest::newRow("edited beside a list since emptied") << "own block" << kNone << false;
    }
    void keptFileAndTheVocabulary()
    {
        QFETCH(QString, edit);
        QFETCH(Built, vocabulary);
        QFETCH(bool, leftOut);
        QTemporaryDir root;
        const QString support = root.path();
        // Writes the block only for "own block" rows, then edits a setting outside it, so each
        // file is kept.
        QString text = ManagedConfig::configTemplate(support, edit == QLatin1String("own block") ? kWords : kNone);
        text.replace(QStringLiteral("language = \"en\""), QStringLiteral("language = \"de\""));
        writeFile(ManagedConfig::path(support), text.toUtf8());
        const auto log = EngineLog::create(root.path() + QStringLiteral("/engine.log"));
        // Starts from the opposite of the expected flag, so the test shows that apply sets it in
        // both directions.
        bool reportedLeftOut = !leftOut;
        // The flag reports whether the current non-empty list fails to reach the engine, because
        // the kept file lacks that list's block.
        QCOMPARE(ManagedConfig::apply(support, log, vocabulary, &reportedLeftOut), Action::Keep);
        QCOMPARE(reportedLeftOut, leftOut);
        // The extra log line appears only when the list is left out. Otherwise the log holds the
        // kept line alone.
        QCOMPARE(readAll(root.path() + QStringLiteral("/engine.log")),
                 (ManagedConfig::keptLine() + (leftOut ? ManagedConfig::vocabularyLeftOutLine() : QString())).toUtf8());
        QCOMPARE(readAll(ManagedConfig::path(support)), text.toUtf8());
    }

    // Written with a list, the next launch with the same list leaves the file alone,
    // and one with a changed list rewrites it.
    void writtenWithTheVocabulary()
    {
        // Covers a sequence of launches on one file: written with a list, left as it is, then
        // rewritten when the list is emptied.
        QTemporaryDir root;
        const QString support = root.path();
        bool leftOut = true;
        // A null log is accepted. Writing with the list means nothing is left out, so the flag
        // turns false.
        QCOMPARE(ManagedConfig::apply(support, nullptr, kWords, &leftOut), Action::Write);
        QVERIFY(!leftOut);
        QCOMPARE(readAll(ManagedConfig::path(support)), ManagedConfig::configTemplate(support, kWords).toUtf8());
        QCOMPARE(ManagedConfig::apply(support, nullptr, kWords), Action::Unchanged);
        // Emptying the list rewrites the file back to the plain template.
        QCOMPARE(ManagedConfig::apply(support, nullptr, kNone), Action::Write);
        QCOMPARE(readAll(ManagedConfig::path(support)), ManagedConfig::configTemplate(support).toUtf8());
    }

    // A write that fails part-way (a full disk) fails the launch and leaves the old
    // file whole: never a configuration cut short for the engine to read.
    void failedWriteLeavesTheFile()
    {
        // Forces a write to fail partway and checks that the earlier file survives intact.
        QTemporaryDir root;
        const QString support = root.path();
        // Starts from the earlier shipped default, so apply decides to write and actually reaches
        // the failing write.
        QStringList earlier = ManagedConfig::configTemplate(support).split(QLatin1Char('\n'));
        earlier.removeAt(50);
        earlier.last() = QStringLiteral("fallback_on_empty = true");
        const QByteArray before = earlier.join(QLatin1Char('\n')).toUtf8();
        writeFile(ManagedConfig::path(support), before);
        {
            // Root ignores permissions, but not this.
            rlimit limit{}, saved{};
            ::getrlimit(RLIMIT_FSIZE, &saved);
            limit = saved;
            // The soft file-size limit becomes half the old file, far below the new file with its
            // vocabulary. The hard limit keeps its value.
            limit.rlim_cur = static_cast<rlim_t>(before.size() / 2);
            // Without ignoring SIGXFSZ, exceeding the limit would end the process. Ignored, the
            // write fails with an error that apply turns into SystemError.
            const auto handler = std::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &limit);
            bool threw = false;
            try {
                // Passing the list makes the new text longer than the old, so the write surely
                // crosses the limit.
                ManagedConfig::apply(support, nullptr, kWords);
            } catch (const SystemError &) {
                threw = true;
            }
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
            // The limit and the signal handler are restored before this check, because a failing
            // QVERIFY returns at once.
            QVERIFY(threw);
        }
        // The old bytes are still in place after the failed write.
        QCOMPARE(readAll(ManagedConfig::path(support)), before);
        // No other file is left in the directory, so the failed write leaves no partial file
        // behind.
        QCOMPARE(QDir(support).entryList(QDir::Files), QStringList{QStringLiteral("config.toml")});
    }

    // The typing block: readable TOML in [output] with the mode it sets (and no
    // second mode line), taken out again to the plain template; our file is
    // rewritten for another plan, one with an edited block is the user's.
    void typingBlock_data()
    {
        // Names the change made to the generated text, or the change to the plan at the second
        // launch. An empty name means no change.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<Action>("expected");
        QTest::newRow("ours, same plan") << "" << Action::Unchanged;
        QTest::newRow("ours, other layout") << "other plan" << Action::Write;
        QTest::newRow("ours, without a plan now") << "no plan" << Action::Write;
        QTest::newRow("block edited") << "edit block" << Action::Keep;
        QTest::newRow("block moved to the end") << "move block" << Action::Keep;
        QTest::newRow("other line edited") << "edit other" << Action::Keep;
    }
    // Generates a template with vocabulary and a German paste plan, checks its output keys, then
    // applies one change and asks for the decision.
    void typingBlock()
    {
        QFETCH(QString, edit);
        QFETCH(Action, expected);
        const QString support = QStringLiteral("/home/a/.local/share/Tarnik");
        // The German layout with paste on, under the fixed facts of typingFor.
        const TypingPlan::Plan german = typingFor(QStringLiteral("de"), true);
        QString text = ManagedConfig::configTemplate(support, kWords, german);

        // Parses the typed template to confirm the typing keys land in the output table with their
        // types.
        const toml::table table = toml::parse(text.toStdString());
        QCOMPARE(toText(table["output"]["mode"]), QStringLiteral("paste"));
        QCOMPARE(toText(table["output"]["dotool_xkb_layout"]), QStringLiteral("de"));
        QCOMPARE(toText(table["output"]["paste_keys"]), QStringLiteral("ctrl+v"));
        QCOMPARE(table["output"]["restore_clipboard"].value_or(false), true);
        // Only the array's length is checked, not its contents. A missing key or a non-array would
        // give a null pointer here.
        QCOMPARE(table["output"]["driver_order"].as_array()->size(), size_t(2));
        // Stripping the typing block must give exactly the template generated without a plan,
        // vocabulary block included.
        QCOMPARE(ManagedConfig::withoutOwnTyping(text), ManagedConfig::configTemplate(support, kWords));

        // Holds the plan of the simulated next launch. Only the plan rows change it; the other
        // rows edit the text instead.
        std::optional<TypingPlan::Plan> now = german;
        if (edit == QLatin1String("other plan"))
            now = typingFor(QStringLiteral("fr"), true);
        else if (edit == QLatin1String("no plan"))
            now.reset();
        else if (edit == QLatin1String("edit block"))
            text.replace(QStringLiteral("dotool_xkb_layout = \"de\""), QStringLiteral("dotool_xkb_layout = \"ch\""));
        else if (edit == QLatin1String("move block")) {
            // Takes the generated block text and cuts it out, leaving a single type-mode line
            // where it stood.
            const QStringList block = ManagedConfig::typingBlock(german);
            // Replacing the block with one mode line keeps the output table valid, while the
            // appended copy no longer sits in its own place.
            text.replace(block.join(QLatin1Char('\n')), QStringLiteral("mode = \"type\""));
            text += QLatin1Char('\n') + block.join(QLatin1Char('\n'));
        } else if (edit == QLatin1String("edit other"))
            text.replace(QStringLiteral("language = \"en\""), QStringLiteral("language = \"de\""));
        // The six-argument overload also compares the file's typing block with the plan of the
        // current launch.
        QCOMPARE(ManagedConfig::action(text, support, kWords, ManagedConfig::shippedDigests(), now), expected);
    }

    // A file that cannot be read as UTF-8 text fails the launch instead of being overwritten.
    void unreadable_data()
    {
        // Two ways the configuration path can fail to read as text: invalid UTF-8 bytes, or a
        // directory at that path.
        QTest::addColumn<QString>("kind");
        QTest::newRow("not utf-8") << "bytes";
        QTest::newRow("a directory") << "directory";
    }
    void unreadable()
    {
        QFETCH(QString, kind);
        QTemporaryDir root;
        // The temporary root itself serves as the support directory.
        const QString file = ManagedConfig::path(root.path());
        if (kind == QLatin1String("bytes"))
            writeFile(file, QByteArray("engine = \"\xff\xfe\"\n"));
        else
            QVERIFY(QDir().mkdir(file));
        // With no vocabulary given, apply must throw instead of deciding on content it could not
        // read.
        QVERIFY_THROWS_EXCEPTION(SystemError, ManagedConfig::apply(root.path(), nullptr));
        // For the byte case, the unreadable file is left exactly as it was.
        if (kind == QLatin1String("bytes"))
            QCOMPARE(readAll(file), QByteArray("engine = \"\xff\xfe\"\n"));
    }
};

// Runs the tests with a QCoreApplication only, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestManagedConfig)
#include "tst_managedconfig.moc"
