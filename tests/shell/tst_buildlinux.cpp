// scripts/build-linux placing the engines into an app directory (with --no-build,
// into a scratch build directory), from given paths or from PATH, and saying which
// one it could not find.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWaitMs = 60000;
const QString kSystemPath = QStringLiteral("/usr/bin:/bin");

struct Outcome {
    int exitCode = -1;
    QString err;
};

} // namespace

class TestBuildLinux final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void placesEngines_data();
    void placesEngines();

private:
    QString makeEngine(const QString &directory, const QString &name, bool executable = true);
};

void TestBuildLinux::initTestCase()
{
    // The cases that expect an engine to be missing need a PATH without one.
    for (const QString &name : {QStringLiteral("voxtype"), QStringLiteral("llama-server")}) {
        if (!QStandardPaths::findExecutable(name, kSystemPath.split(u':')).isEmpty())
            QSKIP("a real engine is installed in /usr/bin or /bin, so a missing one cannot be staged");
    }
}

QString TestBuildLinux::makeEngine(const QString &directory, const QString &name, bool executable)
{
    const QString path = directory + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\necho " + name.toUtf8() + "\n");
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    file.setPermissions(permissions);
    return path;
}

void TestBuildLinux::placesEngines_data()
{
    // How each engine is offered: "given" (--voxtype PATH), "path" (on PATH),
    // "absent", or "not executable" (given, without the executable bit).
    QTest::addColumn<QString>("voxtype");
    QTest::addColumn<QString>("llama");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("complaint");

    QTest::newRow("both given") << "given" << "given" << 0 << "";
    QTest::newRow("both on PATH") << "path" << "path" << 0 << "";
    QTest::newRow("voxtype missing")
        << "absent" << "given" << 1
        << "build-linux: voxtype was not placed: it is not on PATH. Install it, or pass --voxtype PATH.";
    QTest::newRow("llama-server missing")
        << "path" << "absent" << 1
        << "build-linux: llama-server was not placed: it is not on PATH. Install it, or pass --llama-server PATH, "
           "or build it with scripts/build-llama-server.";
    QTest::newRow("given file not executable")
        << "not executable" << "path" << 1 << "voxtype was not placed: %1 is not an executable file.";
}

void TestBuildLinux::placesEngines()
{
    QFETCH(QString, voxtype);
    QFETCH(QString, llama);
    QFETCH(int, exitCode);
    QFETCH(QString, complaint);

    QTemporaryDir build;
    QTemporaryDir given;
    QTemporaryDir onPath;
    QStringList arguments{QStringLiteral("--no-build")};
    QString notExecutable;

    const auto offer = [&](const QString &how, const QString &name, const QString &option) {
        if (how == QLatin1String("given"))
            arguments << option << makeEngine(given.path(), name);
        else if (how == QLatin1String("path"))
            makeEngine(onPath.path(), name);
        else if (how == QLatin1String("not executable"))
            arguments << option << (notExecutable = makeEngine(given.path(), name, false));
    };
    offer(voxtype, QStringLiteral("voxtype"), QStringLiteral("--voxtype"));
    offer(llama, QStringLiteral("llama-server"), QStringLiteral("--llama-server"));

    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNIK_BUILD_DIR"), build.path());
    environment.insert(QStringLiteral("PATH"), onPath.path() + u':' + kSystemPath);
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral(TARNIK_SOURCE_DIR "/scripts/build-linux"), arguments);
    QVERIFY(script.waitForFinished(kWaitMs));
    const QString err = QString::fromLocal8Bit(script.readAllStandardError());
    QVERIFY2(script.exitCode() == exitCode, qPrintable(err));

    if (!complaint.isEmpty())
        QVERIFY2(err.contains(complaint.contains(QLatin1String("%1")) ? complaint.arg(notExecutable) : complaint),
                 qPrintable(err));

    const QString share = build.path() + QStringLiteral("/app/share/tarnik/");
    const QStringList placed{share + QStringLiteral("bin/voxtype"), share + QStringLiteral("llama/llama-server")};
    const QStringList hows{voxtype, llama};
    for (int i = 0; i < placed.size(); ++i) {
        const bool expected = hows[i] == QLatin1String("given") || hows[i] == QLatin1String("path");
        const QFileInfo engine(placed[i]);
        QCOMPARE(engine.exists(), expected);
        if (expected) {
            QVERIFY(engine.isExecutable());
            QFile file(placed[i]);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains(engine.fileName().toUtf8()));
        }
    }
}

QTEST_GUILESS_MAIN(TestBuildLinux)
#include "tst_buildlinux.moc"
