// The engine configuration: its template, the quoting of the support path, and the
// write / unchanged / keep decision on real files.

#include "catalogue/errors.h"
#include "store/enginelog.h"
#include "supervisor/managedconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <toml++/toml.h>

using ManagedConfig::Action;

Q_DECLARE_METATYPE(ManagedConfig::Action)

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestManagedConfig final : public QObject {
    Q_OBJECT

private slots:
    void templateShape()
    {
        const QString text = ManagedConfig::configTemplate(QStringLiteral("/home/a/.local/share/Tarnik"));
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 51);
        QVERIFY(!text.endsWith(QLatin1Char('\n')));
        QCOMPARE(lines[0], QStringLiteral("# Tarnik managed VoxType configuration. Edit, then quit and restart Tarnik."));
        QCOMPARE(lines[19], QStringLiteral("model = \"/home/a/.local/share/Tarnik/whisper.bin\""));
        QCOMPARE(lines[41], QStringLiteral("# Upstream defaults to a desktop notification containing the transcript. "
                                           "Keep dictation private."));
        QCOMPARE(lines[47], QStringLiteral("command = \"exec '/home/a/.local/share/Tarnik/Scrivel'\""));
        QCOMPARE(lines[50], QStringLiteral("fallback_on_empty = true"));
    }

    // The one shipped digest is today's template, normalised, whatever the directory.
    void shippedDigestIsTheCurrentTemplate_data()
    {
        QTest::addColumn<QString>("support");
        QTest::newRow("home") << QStringLiteral("/home/a/.local/share/Tarnik");
        QTest::newRow("override") << QStringLiteral("/tmp/x y/support");
    }
    void shippedDigestIsTheCurrentTemplate()
    {
        QFETCH(QString, support);
        QCOMPARE(ManagedConfig::shippedDigests().size(), 1);
        QVERIFY(ManagedConfig::shippedDigests().contains(
            ManagedConfig::digest(ManagedConfig::configTemplate(support), support)));
    }

    void quoting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toml");
        QTest::addColumn<QString>("shell");
        QTest::newRow("plain") << "/a/b" << "\"/a/b\"" << "'/a/b'";
        QTest::newRow("single quote") << "/a'b" << "\"/a'b\"" << "'/a'\\''b'";
        QTest::newRow("double quote") << "/a\"b" << "\"/a\\\"b\"" << "'/a\"b'";
        QTest::newRow("backslash") << "/a\\b" << "\"/a\\\\b\"" << "'/a\\b'";
        QTest::newRow("line feed") << "/a\nb" << "\"/a\\nb\"" << "'/a\nb'";
        // Backslashes first: the backslash that escapes a quote is not doubled again.
        QTest::newRow("backslash then quote") << "\\\"" << "\"\\\\\\\"\"" << "'\\\"'";
    }
    void quoting()
    {
        QFETCH(QString, text);
        QFETCH(QString, toml);
        QFETCH(QString, shell);
        QCOMPARE(ManagedConfig::tomlString(text), toml);
        QCOMPARE(ManagedConfig::shellQuoted(text), shell);
    }

    void decision_data()
    {
        const QString support = QStringLiteral("/home/a/Tarnik");
        const QString current = ManagedConfig::configTemplate(support);
        QString older = current;
        older.replace(QStringLiteral("timeout_ms = 60000"), QStringLiteral("timeout_ms = 30000"));
        QString edited = current;
        edited.replace(QStringLiteral("language = \"en\""), QStringLiteral("language = \"de\""));

        QTest::addColumn<QString>("support");
        QTest::addColumn<std::optional<QString>>("existing");
        QTest::addColumn<QStringList>("extraShipped");  // templates of other versions
        QTest::addColumn<Action>("expected");
        QTest::newRow("no file") << support << std::optional<QString>() << QStringList() << Action::Write;
        QTest::newRow("current") << support << std::optional<QString>(current) << QStringList() << Action::Unchanged;
        QTest::newRow("default of another version")
            << support << std::optional<QString>(older) << QStringList{older} << Action::Write;
        QTest::newRow("edited value") << support << std::optional<QString>(edited) << QStringList{older}
                                      << Action::Keep;
        QTest::newRow("added comment") << support << std::optional<QString>(QStringLiteral("# mine\n") + current)
                                       << QStringList() << Action::Keep;
        QTest::newRow("added final line feed") << support << std::optional<QString>(current + QLatin1Char('\n'))
                                               << QStringList() << Action::Keep;
        QTest::newRow("empty file") << support << std::optional<QString>(QString()) << QStringList()
                                    << Action::Keep;
        QTest::newRow("copied from another support directory")
            << support << std::optional<QString>(ManagedConfig::configTemplate(QStringLiteral("/old/Tarnik")))
            << QStringList() << Action::Keep;
    }
    void decision()
    {
        QFETCH(QString, support);
        QFETCH(std::optional<QString>, existing);
        QFETCH(QStringList, extraShipped);
        QFETCH(Action, expected);
        QSet<QString> shipped = ManagedConfig::shippedDigests();
        for (const QString &text : extraShipped)
            shipped.insert(ManagedConfig::digest(text, support));
        QCOMPARE(ManagedConfig::action(existing, support, shipped), expected);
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
    void applyOnDisk()
    {
        QFETCH(QString, directoryName);
        QFETCH(QByteArray, existing);
        QFETCH(Action, expected);
        QFETCH(bool, keptLine);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString support = root.path() + QLatin1Char('/') + directoryName;
        QVERIFY(QDir().mkpath(support));
        const QString file = ManagedConfig::path(support);
        if (existing != "<none>")
            writeFile(file, existing);
        const auto log = EngineLog::create(root.path() + QStringLiteral("/engine.log"));

        QCOMPARE(ManagedConfig::apply(support, log), expected);
        QCOMPARE(readAll(root.path() + QStringLiteral("/engine.log")),
                 keptLine ? QByteArray("config.toml was edited, so it was kept without this version's VoxType "
                                       "defaults.\n")
                          : QByteArray());
        if (expected == Action::Keep) {
            QCOMPARE(readAll(file), existing);
            return;
        }
        QCOMPARE(readAll(file), ManagedConfig::configTemplate(support).toUtf8());

        const toml::table table = toml::parse_file(QFile::encodeName(file).toStdString());
        QCOMPARE(QString::fromStdString(table["whisper"]["model"].value_or(std::string())),
                 support + QStringLiteral("/whisper.bin"));
        const QString command =
            QString::fromStdString(table["output"]["post_process"]["command"].value_or(std::string()));
        QCOMPARE(command, QStringLiteral("exec ") + ManagedConfig::shellQuoted(support + QStringLiteral("/Scrivel")));

        // The shell must find the link under the exact path.
        writeFile(support + QStringLiteral("/Scrivel"), "#!/bin/sh\necho reached\n");
        QFile::setPermissions(support + QStringLiteral("/Scrivel"), QFile::ReadOwner | QFile::ExeOwner);
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(shell.readAllStandardOutput(), QByteArray("reached\n"));

        // The second launch finds its own file unchanged and leaves it alone.
        const QDateTime written = QFileInfo(file).lastModified();
        QCOMPARE(ManagedConfig::apply(support, log), Action::Unchanged);
        QCOMPARE(QFileInfo(file).lastModified(), written);
    }

    void keptFileSurvivesEveryLaunch()
    {
        QTemporaryDir root;
        const QString support = root.path();
        const QByteArray edited = ManagedConfig::configTemplate(support).toUtf8() + "\n# my note";
        writeFile(ManagedConfig::path(support), edited);
        for (int launch = 0; launch < 3; ++launch) {
            const auto log = EngineLog::create(root.path() + QStringLiteral("/engine.log"));
            QCOMPARE(ManagedConfig::apply(support, log), Action::Keep);
            QCOMPARE(readAll(root.path() + QStringLiteral("/engine.log")), ManagedConfig::keptLine().toUtf8());
        }
        QCOMPARE(readAll(ManagedConfig::path(support)), edited);
    }

    // A file that cannot be read as UTF-8 text fails the launch instead of being overwritten.
    void unreadable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not utf-8") << "bytes";
        QTest::newRow("a directory") << "directory";
    }
    void unreadable()
    {
        QFETCH(QString, kind);
        QTemporaryDir root;
        const QString file = ManagedConfig::path(root.path());
        if (kind == QLatin1String("bytes"))
            writeFile(file, QByteArray("engine = \"\xff\xfe\"\n"));
        else
            QVERIFY(QDir().mkdir(file));
        QVERIFY_THROWS_EXCEPTION(SystemError, ManagedConfig::apply(root.path(), nullptr));
        if (kind == QLatin1String("bytes"))
            QCOMPARE(readAll(file), QByteArray("engine = \"\xff\xfe\"\n"));
    }
};

QTEST_GUILESS_MAIN(TestManagedConfig)
#include "tst_managedconfig.moc"
