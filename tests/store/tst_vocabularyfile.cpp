// The vocabulary file as tarnik holds it: hand edits picked up however an editor
// saves, the window's edits keeping every other line, refused and failed edits
// leaving the file alone, the file made for an editor, and the problems and the
// speech-hint line the window shows.

#include "store/vocabularyfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace {

constexpr int kPickUpMs = 5000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void writeInPlace(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// As most editors save: a new file renamed over the old one.
void writeReplacing(const QString &path, const QByteArray &bytes)
{
    writeInPlace(path + QStringLiteral(".new"), bytes);
    QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData())
            == 0);
}

/// Files grow no larger than `bytes` while it lives (root ignores permissions, not this).
class FileSizeLimit final {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_before{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

class TestVocabularyFile final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString folder() const { return m_dir.path() + QStringLiteral("/config/Tarnik"); }
    QString file() const { return folder() + QStringLiteral("/vocabulary.txt"); }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
    }

    // However the file comes to change, one `changed` follows and the next change is
    // seen too (a replaced file is a new one to watch).
    void picksUpHandEdits_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("written in place") << "in place";
        QTest::newRow("replaced by a rename") << "replaced";
        QTest::newRow("created") << "created";
        QTest::newRow("created with its folder") << "folder";
        QTest::newRow("deleted") << "deleted";
    }
    void picksUpHandEdits()
    {
        QFETCH(QString, how);
        if (how != QLatin1String("folder"))
            QVERIFY(QDir().mkpath(folder()));
        else
            QVERIFY(QDir().mkpath(QFileInfo(folder()).absolutePath()));
        if (how == QLatin1String("in place") || how == QLatin1String("replaced") || how == QLatin1String("deleted"))
            writeInPlace(file(), "Kubernetes\n");

        VocabularyFile vocabulary(file());
        QSignalSpy changed(&vocabulary, &VocabularyFile::changed);
        QString expected = QStringLiteral("Jen Alvarez\n");
        if (how == QLatin1String("in place"))
            writeInPlace(file(), expected.toUtf8());
        else if (how == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(file()));
            expected.clear();
        } else {
            if (how == QLatin1String("folder"))
                QVERIFY(QDir().mkpath(folder()));
            writeReplacing(file(), expected.toUtf8());
        }
        QTRY_COMPARE_WITH_TIMEOUT(vocabulary.text(), expected, kPickUpMs);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(vocabulary.entries().size(), expected.isEmpty() ? 0 : 1);

        // And the next save, by an editor that replaces the file.
        writeReplacing(file(), "Jen Alvarez\ncooper netties -> Kubernetes\n");
        QTRY_COMPARE_WITH_TIMEOUT(vocabulary.entries().size(), 2, kPickUpMs);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(vocabulary.built().replacements.size(), 1);
    }

    // A save that leaves the text as it was (touching the file, an editor's second
    // write) is no change.
    void sameTextIsNoChange()
    {
        QVERIFY(QDir().mkpath(folder()));
        writeInPlace(file(), "Kubernetes\n");
        VocabularyFile vocabulary(file());
        QSignalSpy changed(&vocabulary, &VocabularyFile::changed);
        writeReplacing(file(), "Kubernetes\n");
        writeInPlace(file(), "Kubernetes\n");
        QTest::qWait(1000);
        QCOMPARE(changed.size(), 0);
    }

    // The window's edits change their one line and keep comments, blank and broken
    // lines as the user wrote them; each ends in one `changed`.
    void editsKeepTheRest()
    {
        QVERIFY(QDir().mkpath(folder()));
        const QByteArray start = "# people\nJen Alvarez\n\n# broken, kept as it is\n-> nothing\nKubernetes\n";
        writeInPlace(file(), start);
        VocabularyFile vocabulary(file());
        QSignalSpy changed(&vocabulary, &VocabularyFile::changed);

        QCOMPARE(vocabulary.add(QStringLiteral("cooper netties -> Kubernetes")), std::nullopt);
        QCOMPARE(readAll(file()), start + "cooper netties -> Kubernetes\n");
        QCOMPARE(changed.size(), 1);

        QCOMPARE(vocabulary.replace(2, QStringLiteral("Jen Álvarez")), std::nullopt);
        QCOMPARE(readAll(file()), QStringLiteral("# people\nJen Álvarez\n\n# broken, kept as it is\n-> nothing\n"
                                                 "Kubernetes\ncooper netties -> Kubernetes\n")
                                      .toUtf8());
        QCOMPARE(changed.size(), 2);

        QCOMPARE(vocabulary.remove(6), std::nullopt);
        QCOMPARE(readAll(file()), QStringLiteral("# people\nJen Álvarez\n\n# broken, kept as it is\n-> nothing\n"
                                                 "cooper netties -> Kubernetes\n")
                                      .toUtf8());
        QCOMPARE(changed.size(), 3);
        QCOMPARE(vocabulary.text().toUtf8(), readAll(file()));
        QCOMPARE(QFileInfo(file()).permissions() & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
        // Its own writes are not picked up a second time.
        QTest::qWait(1000);
        QCOMPARE(changed.size(), 3);
    }

    // An edit refused, or one whose write fails, leaves the file, the text and the
    // list as they were, and says why.
    void editsThatFail_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("line that does not parse") << "refused";
        QTest::newRow("disk full") << "full";
        QTest::newRow("file not UTF-8") << "unreadable";
        QTest::newRow("changed on disk meanwhile") << "meanwhile";
    }
    void editsThatFail()
    {
        QFETCH(QString, how);
        QVERIFY(QDir().mkpath(folder()));
        QByteArray start = "# mine\nJen Alvarez\nKubernetes\n";
        if (how == QLatin1String("unreadable"))
            start = "Jen \xff\xfe Alvarez\n";
        writeInPlace(file(), start);
        VocabularyFile vocabulary(file());
        const QString textBefore = vocabulary.text();
        QSignalSpy changed(&vocabulary, &VocabularyFile::changed);

        std::optional<QString> failure;
        if (how == QLatin1String("refused")) {
            failure = vocabulary.add(QStringLiteral("cooper netties ->"));
        } else if (how == QLatin1String("full")) {
            const FileSizeLimit limit(static_cast<rlim_t>(start.size()));
            failure = vocabulary.add(QStringLiteral("cooper netties -> Kubernetes"));
        } else if (how == QLatin1String("unreadable")) {
            QCOMPARE(vocabulary.problems().size(), 1);
            QCOMPARE(vocabulary.problems().first().line, 0);
            QVERIFY(vocabulary.entries().isEmpty());
            failure = vocabulary.add(QStringLiteral("Kubernetes"));
        } else {
            // A hand edit the debounce has not read yet moved the lines.
            start = "# mine\n# more\nJen Alvarez\nKubernetes\n";
            writeInPlace(file(), start);
            failure = vocabulary.remove(2);
        }
        QVERIFY(failure);
        QVERIFY2(failure->endsWith(QLatin1Char('.')) && failure->size() > 20, qPrintable(*failure));
        QCOMPARE(readAll(file()), start);
        if (how == QLatin1String("meanwhile")) {
            // The window is brought up to date instead.
            QCOMPARE(vocabulary.text(), QString::fromUtf8(start));
            QCOMPARE(changed.size(), 1);
        } else {
            QCOMPARE(vocabulary.text(), textBefore);
            QCOMPARE(changed.size(), 0);
        }
        const QStringList left = QDir(folder()).entryList(QDir::Files);
        QCOMPARE(left, QStringList{QStringLiteral("vocabulary.txt")});
    }

    // A file for the editor to open: a comment that explains the format and no entry;
    // private, in a private folder; an existing file is never touched.
    void ensureExists()
    {
        VocabularyFile vocabulary(file());
        QSignalSpy changed(&vocabulary, &VocabularyFile::changed);
        QCOMPARE(vocabulary.ensureExists(), std::nullopt);
        QVERIFY(QFileInfo::exists(file()));
        QVERIFY(vocabulary.text().startsWith(QLatin1Char('#')));
        QVERIFY(vocabulary.text().contains(QStringLiteral("->")));
        QVERIFY(vocabulary.entries().isEmpty());
        QVERIFY(vocabulary.problems().isEmpty());
        QCOMPARE(QFileInfo(file()).permissions() & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(QFileInfo(folder()).permissions() & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(changed.size(), 1);

        writeInPlace(file(), "Kubernetes");
        QCOMPARE(vocabulary.ensureExists(), std::nullopt);
        QCOMPARE(readAll(file()), QByteArray("Kubernetes"));
    }

    // Broken lines come before entries the engine cannot take, each with its line.
    void problemsInOrder()
    {
        QVERIFY(QDir().mkpath(folder()));
        writeInPlace(file(), "cooper netties -> Kubernetes\n-> nothing\ncooper netties -> Cubernetes\n");
        VocabularyFile vocabulary(file());
        const QList<VocabularyProblem> problems = vocabulary.problems();
        QCOMPARE(problems.size(), 2);
        QCOMPARE(problems[0].line, 2);
        QCOMPARE(problems[1].line, 3);
        QCOMPARE(vocabulary.built().accepted.size(), 1);
    }

    void hintSummary_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("summary");
        QTest::newRow("no file") << "<none>" << "The list is empty; words you add go into the speech hint.";
        QTest::newRow("only comments") << "# later\n" << "The list is empty; words you add go into the speech hint.";
        QTest::newRow("one") << "Kubernetes\n" << "The one word fits in the speech hint.";
        QTest::newRow("all") << "Kubernetes\ncooper netties -> Kubernetes\nJen Alvarez\n"
                             << "All 2 words fit in the speech hint.";
        QString many;
        for (int i = 0; i < 30; ++i)
            many += QStringLiteral("Entry%1\n").arg(i, 2, 10, QLatin1Char('0'));
        // 25 entries of 7 bytes and their 24 joins make exactly 223 bytes.
        QTest::newRow("more than fit") << many
                                       << "25 of 30 words fit in the speech hint; the others are still spelled as listed.";
    }
    void hintSummary()
    {
        QFETCH(QString, text);
        QFETCH(QString, summary);
        QVERIFY(QDir().mkpath(folder()));
        if (text != QLatin1String("<none>"))
            writeInPlace(file(), text.toUtf8());
        VocabularyFile vocabulary(file());
        QCOMPARE(vocabulary.hintSummary(), summary);
    }
};

QTEST_GUILESS_MAIN(TestVocabularyFile)
#include "tst_vocabularyfile.moc"
