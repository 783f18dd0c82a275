// Tarnik's side of the last dictations: clearing the file and turning keeping off
// wait for a Scrivel run that holds the directory's lock, so the run cannot write back
// what was just taken away; a lock held past the bound never drops the user's action.
// A file that holds control characters (an older Scrivel's, or one written by hand)
// is read without them, so `tarnik --last` never prints an escape sequence.

#include "supervisor/recentdictations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

class TestRecentDictations final : public QObject {
    Q_OBJECT

private slots:
    void readWithoutControls_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("preview");
        QTest::newRow("plain") << QStringLiteral("Hello.") << QStringLiteral("Hello.") << QStringLiteral("Hello.");
        QTest::newRow("lines and tabs stay") << QStringLiteral("- one\n-\ttwo") << QStringLiteral("- one\n-\ttwo")
                                             << QStringLiteral("- one - two");
        QTest::newRow("escape sequences") << QStringLiteral("a\x1b[2J\x1b]0;x\x07" "b")
                                          << QStringLiteral("a[2J]0;xb") << QStringLiteral("a[2J]0;xb");
        QTest::newRow("carriage returns") << QStringLiteral("a\r\nb\rc") << QStringLiteral("a\nb\nc")
                                          << QStringLiteral("a b c");
        QTest::newRow("C1 and DEL") << QStringLiteral("a\u009b31m\u007fb") << QStringLiteral("a31mb")
                                    << QStringLiteral("a31mb");
        QTest::newRow("bidirectional override") << QStringLiteral("x\u202Ey\u2066z")
                                                << QStringLiteral("xyz") << QStringLiteral("xyz");
    }

    void readWithoutControls()
    {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        QFETCH(QString, preview);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString path = root.filePath(QStringLiteral("recent"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("time"), QStringLiteral("2026-12-16T10:00:00.000Z")},
                                                        {QStringLiteral("text"), stored}}})
                       .toJson());
        file.close();

        const QList<RecentDictations::Entry> entries = RecentDictations::read(path);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.constFirst().text, read);
        QCOMPARE(RecentDictations::preview(stored), preview);
    }

    void waitsForARunHoldingTheLock_data()
    {
        QTest::addColumn<QString>("operation");  // "clear" or "keeping off"
        QTest::addColumn<bool>("released");      // the holder lets go before the bound
        QTest::newRow("clear") << "clear" << true;
        QTest::newRow("keeping off") << "keeping off" << true;
        QTest::newRow("clear past the bound") << "clear" << false;
        QTest::newRow("keeping off past the bound") << "keeping off" << false;
    }

    void waitsForARunHoldingTheLock()
    {
        QFETCH(QString, operation);
        QFETCH(bool, released);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString path = root.filePath(QStringLiteral("tarnik/recent"));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QByteArray before = R"([{"time":"2026-12-16T10:00:00.000Z","text":"secret"}])";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
        file.close();

        // A Scrivel run in the middle of replacing the file.
        int directory = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(directory >= 0);
        QCOMPARE(::flock(directory, LOCK_EX | LOCK_NB), 0);

        std::unique_ptr<QThread> user(QThread::create([&] {
            if (operation == QLatin1String("clear"))
                RecentDictations::clear(path);
            else
                RecentDictations::setKeeping(path, false);
        }));
        user->start();
        QThread::msleep(200);
        // Still waiting: the run's file is as it left it.
        const auto content = [&] {
            QFile now(path);
            return now.open(QIODevice::ReadOnly) ? now.readAll() : QByteArray("(none)");
        };
        QCOMPARE(content(), before);
        if (released) {
            ::close(directory);
            directory = -1;
        }
        QVERIFY(user->wait(5000));
        if (directory >= 0)
            ::close(directory);
        if (operation == QLatin1String("clear"))
            QCOMPARE(content(), QByteArray("[]\n"));
        else
            QVERIFY(!QFileInfo::exists(path) && QFileInfo::exists(RecentDictations::offMark(path)));
    }
};

QTEST_GUILESS_MAIN(TestRecentDictations)
#include "tst_recentdictations.moc"
