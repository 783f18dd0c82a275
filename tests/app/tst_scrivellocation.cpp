// Where tarnik looks for Scrivel: the helper of an installed prefix first, else the
// one next to tarnik in the app directory of a build.

#include "store/scrivellocation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks how ScrivelLocation::find picks an executable, given the share/tarnik resources directory
// of a temporary prefix. Each row places a helper at libexec/tarnik/scrivel, runnable or not, and
// another scrivel under bin. place creates the parent directories, writes a one-line shell script
// and sets owner read and write, adding owner execute when asked; it returns false at the first
// step that fails. A runnable helper wins even when bin also holds a scrivel, and a helper without
// execute permission is passed over for bin/scrivel.
bool place(const QString &path, bool executable)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n");
    file.close();
    return file.setPermissions(executable ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

class TestScrivelLocation : public QObject
{
    Q_OBJECT

private slots:
    void find_data()
    {
        QTest::addColumn<bool>("helper");
        QTest::addColumn<bool>("helperExecutable");
        QTest::addColumn<bool>("besideTarnik");
        QTest::addColumn<QString>("expected");

        const QString installed = QStringLiteral("libexec/tarnik/scrivel");
        QTest::newRow("installed prefix") << true << true << false << installed;
        QTest::newRow("app directory of a build") << false << false << true << QStringLiteral("bin/scrivel");
        QTest::newRow("a prefix whose bin holds another scrivel") << true << true << true << installed;
        QTest::newRow("a helper that cannot run") << true << false << true << QStringLiteral("bin/scrivel");
    }

    void find()
    {
        QFETCH(bool, helper);
        QFETCH(bool, helperExecutable);
        QFETCH(bool, besideTarnik);
        QFETCH(QString, expected);

        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        const QString resources = prefix.filePath(QStringLiteral("share/tarnik"));
        QVERIFY(QDir().mkpath(resources));
        if (helper)
            QVERIFY(place(prefix.filePath(QStringLiteral("libexec/tarnik/scrivel")), helperExecutable));
        if (besideTarnik)
            QVERIFY(place(prefix.filePath(QStringLiteral("bin/scrivel")), true));
        // The expected side is cleaned, so the comparison is not thrown off by redundant
        // separators or dot segments in the joined path.
        QCOMPARE(ScrivelLocation::find(resources), QDir::cleanPath(prefix.filePath(expected)));
    }
};

QTEST_GUILESS_MAIN(TestScrivelLocation)
#include "tst_scrivellocation.moc"
