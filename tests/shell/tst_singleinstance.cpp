// One Tarnik per session: the lock, the commands a later copy sends, and what a
// crashed copy leaves behind. The later copies run as separate processes so that
// the first copy's event loop answers them.

#include "platform/runtimedirectory.h"
#include "shell/singleinstance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWaitMs = 20000;

// Result of one helper run. The defaults (exit code -1 and CrashExit) stay when the helper fails
// to start or is killed after a timeout, so any test expecting NormalExit and 0 then fails instead
// of hanging.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// Runs the helper while this process's event loop keeps serving the socket.
Run runHelper(const QString &mode, const QString &directory)
{
    QProcess process;
    // The spy is attached before start() so that even a very quick exit is recorded. Its wait()
    // runs this process's event loop, which the SingleInstance under test needs in order to accept
    // and answer the helper. A blocking waitForFinished() would not run that loop.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(INSTANCE_HELPER), {mode, directory});
    Run run;
    if (!process.waitForStarted(kWaitMs))
        return run;
    if (!finished.wait(kWaitMs)) {
        // On timeout the helper is killed and reaped so it does not outlive the test. The returned
        // run keeps its failing defaults.
        process.kill();
        process.waitForFinished(kWaitMs);
        return run;
    }
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    // Both streams are read only after the process has finished, so each holds everything the
    // helper wrote.
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The exact sentence the toggle path must give. It is checked both as the error that send() fills
// in and as the helper's trimmed stderr.
const QString kNothingToToggle = QStringLiteral(
    "Tarnik is not running, so there is no dictation to start or finish. Start Tarnik first.");

} // namespace

class TestSingleInstance final : public QObject {
    Q_OBJECT

private slots:
    void secondObjectIsRefused();
    void laterCopyCommandsReachTheFirst_data();
    void laterCopyCommandsReachTheFirst();
    void toggleWithNothingRunning();
    void crashedCopyIsTakenOver();
    void lockIsFreedOnExit();
    void unknownCommandIsIgnored();
    void socketIsPrivate();
    void standInRuntimeDirectory_data();
    void standInRuntimeDirectory();
};

void TestSingleInstance::secondObjectIsRefused()
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    QVERIFY(first.claim());
    QVERIFY(first.isPrimary());

    // A copy that has run for hours still holds its lock: age alone is no staleness.
    QFile lock(SingleInstance::lockPath(dir.path()));
    QVERIFY(lock.open(QIODevice::ReadWrite));
    // Back-dates the lock by 6 * 3600 = 21600 seconds. If the claim judged staleness by file age,
    // the second object would win here.
    QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-6 * 3600), QFileDevice::FileModificationTime));
    lock.close();

    SingleInstance second(dir.path());
    QVERIFY(!second.claim());
    QVERIFY(!second.isPrimary());
    QCOMPARE(second.error(), QString());  // refused because of the first, not broken
}

void TestSingleInstance::laterCopyCommandsReachTheFirst_data()
{
    // Each row pairs a helper mode with the one signal the first object should emit. A plain later
    // copy ("copy") is expected to ask for show.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("asked");
    QTest::newRow("a second copy asks to show the window") << "copy" << "show";
    QTest::newRow("tarnik --toggle") << "toggle" << "toggle";
    QTest::newRow("tarnik --cancel") << "cancel" << "cancel";
}

void TestSingleInstance::laterCopyCommandsReachTheFirst()
{
    QFETCH(QString, mode);
    QFETCH(QString, asked);

    QTemporaryDir dir;
    SingleInstance first(dir.path());
    QVERIFY(first.claim());
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    QSignalSpy toggles(&first, &SingleInstance::toggleRequested);
    QSignalSpy cancels(&first, &SingleInstance::cancelRequested);

    // The helper runs while the first object holds the claim. Success means exit 0 with nothing on
    // stderr.
    const Run run = runHelper(mode, dir.path());
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    // For each of the three spies, the asked signal must count 1 and the other two 0. A command
    // that fires a wrong or extra signal therefore fails.
    QCOMPARE(shows.count(), asked == "show" ? 1 : 0);
    QCOMPARE(toggles.count(), asked == "toggle" ? 1 : 0);
    QCOMPARE(cancels.count(), asked == "cancel" ? 1 : 0);
    // Answering a later copy must not cost the first object its primary role.
    QVERIFY(first.isPrimary());
}

void TestSingleInstance::toggleWithNothingRunning()
{
    QTemporaryDir dir;
    QString error;
    // The fresh temporary directory has never been claimed, so send() returns false and fills in
    // the error.
    QVERIFY(!SingleInstance::send(SingleInstance::Command::Toggle, dir.path(), &error));
    QCOMPARE(error, kNothingToToggle);

    // The same case through a separate process: exit code 1, and the sentence on stderr once its
    // trailing newline is trimmed.
    const Run run = runHelper(QStringLiteral("toggle"), dir.path());
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(QString::fromLocal8Bit(run.err).trimmed(), kNothingToToggle);
}

void TestSingleInstance::crashedCopyIsTakenOver()
{
    QTemporaryDir dir;
    // In crash mode the helper claims the directory, prints "claimed" and ends abnormally. The
    // next two checks confirm it left both its lock file and its socket file behind.
    const Run crashed = runHelper(QStringLiteral("crash"), dir.path());
    QCOMPARE(crashed.out.trimmed(), QByteArray("claimed"));
    QCOMPARE(crashed.status, QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(SingleInstance::lockPath(dir.path())));
    QVERIFY(QFileInfo::exists(SingleInstance::socketPath(dir.path())));

    // Its lock names a dead process: a toggle says nothing runs, without waiting on it.
    QString error;
    QVERIFY(!SingleInstance::send(SingleInstance::Command::Toggle, dir.path(), &error));
    QCOMPARE(error, kNothingToToggle);

    SingleInstance next(dir.path());
    // A new object must be able to claim over those leftovers. On failure its error() text becomes
    // the failure message.
    QVERIFY2(next.claim(), qPrintable(next.error()));
    // The spy is attached after the claim but before the helper runs, so the helper's toggle is
    // counted by the new primary.
    QSignalSpy toggles(&next, &SingleInstance::toggleRequested);
    const Run run = runHelper(QStringLiteral("toggle"), dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(toggles.count(), 1);
}

void TestSingleInstance::lockIsFreedOnExit()
{
    QTemporaryDir dir;
    {
        SingleInstance first(dir.path());
        QVERIFY(first.claim());
    }
    SingleInstance next(dir.path());
    QVERIFY(next.claim());
}

void TestSingleInstance::unknownCommandIsIgnored()
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    QVERIFY(first.claim());
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    QSignalSpy toggles(&first, &SingleInstance::toggleRequested);

    // A raw socket speaks the line protocol directly, bypassing send(), so that a line which is no
    // known command can be sent.
    QLocalSocket socket;
    QSignalSpy connected(&socket, &QLocalSocket::connected);
    socket.connectToServer(SingleInstance::socketPath(dir.path()));
    // The connection may complete at once; only if it has not is the connected signal awaited.
    QVERIFY(socket.state() == QLocalSocket::ConnectedState || connected.wait(kWaitMs));
    socket.write("quit\n");
    // The written line is only delivered, and answered, once the event loop runs inside wait().
    // Creating the spy after write() therefore misses nothing.
    QSignalSpy readable(&socket, &QLocalSocket::readyRead);
    QVERIFY(readable.wait(kWaitMs));
    // The server answers "unknown" and emits neither show nor toggle.
    QCOMPARE(socket.readLine().trimmed(), QByteArray("unknown"));
    QCOMPARE(shows.count(), 0);
    QCOMPARE(toggles.count(), 0);
}

void TestSingleInstance::socketIsPrivate()
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    QVERIFY(first.claim());
    const QFileInfo socket(SingleInstance::socketPath(dir.path()));
    QVERIFY(socket.exists());
    // Every group and other bit. The socket may carry owner bits only, so the masked result must
    // be empty.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(socket.permissions() & others, QFile::Permissions());
}

void TestSingleInstance::standInRuntimeDirectory_data()
{
    QTest::addColumn<QString>("standIn");   // what is at /tmp/runtime-<user> beforehand
    QTest::addColumn<bool>("usable");
    // "none" leaves the path empty, and the claim must create a private folder there. "file" and
    // "link" put something in place beforehand, and both must be refused.
    QTest::newRow("nothing: made private") << "none" << true;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("a link to a folder") << "link" << false;
}

// Without XDG_RUNTIME_DIR the stand-in in the temporary folder is used only when it
// is the user's own private folder; one that someone made beforehand stops Tarnik
// with a sentence that says what to do. The temporary folder is the test's own.
void TestSingleInstance::standInRuntimeDirectory()
{
    QFETCH(QString, standIn);
    QFETCH(bool, usable);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Tracked separately because qgetenv() returns an empty value both when the variable is unset
    // and when it is set to nothing.
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    qunsetenv("XDG_RUNTIME_DIR");
    // The guard restores the environment however the function ends, including a failed QVERIFY
    // that returns early. An XDG_RUNTIME_DIR that was unset before stays unset.
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", oldTmp);
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", oldRuntime);
    });

    const QString fallback = RuntimeDirectory::fallback();
    // The fallback must sit directly inside TMPDIR. This proves it follows TMPDIR, so the test
    // only ever touches its own temporary folder.
    QCOMPARE(QFileInfo(fallback).absolutePath(), QDir(temporary.path()).absolutePath());
    if (standIn == "file") {
        QFile file(fallback);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (standIn == "link") {
        QVERIFY(QDir().mkdir(temporary.filePath(QStringLiteral("elsewhere"))));
        // The link points at a real folder the test made, so the link itself is the only reason
        // for refusal.
        QVERIFY(QFile::link(temporary.filePath(QStringLiteral("elsewhere")), fallback));
    }

    // With XDG_RUNTIME_DIR unset, the usable case expects the socket under the fallback. That
    // shows defaultDirectory() resolved to it.
    SingleInstance instance(SingleInstance::defaultDirectory());
    QCOMPARE(instance.claim(), usable);
    if (usable) {
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(fallback).permissions() & others, QFile::Permissions());
        QVERIFY(QFileInfo::exists(SingleInstance::socketPath(fallback)));
    } else {
        // The fallback path appears twice in the expected sentence, once for each %1.
        QCOMPARE(instance.error(),
                 QStringLiteral("XDG_RUNTIME_DIR is not set, and its stand-in %1 cannot be used: it must be a folder "
                                "of your own that only you can open. Set XDG_RUNTIME_DIR or remove %1, then start "
                                "Tarnik again.")
                     .arg(fallback));
    }
}

// No GUI is needed; the core event loop is enough for local sockets and child processes.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
