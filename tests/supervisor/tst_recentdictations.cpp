// Tarnik's side of the last dictations: clearing the file and turning keeping off
// wait for a Scrivel run that holds the directory's lock, so the run cannot write back
// what was just taken away; a lock held past the bound never drops the user's action.

#include "supervisor/recentdictations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
