// Fault drill with the real program: Tarnik is killed with signal 9 while the user is
// dictating, and started again. The completion server it leaves behind is adopted
// through its pid file rather than started a second time; the speech engine it
// leaves behind ends with it, so the next launch's engine is the only one writing the
// state file; and dictation works after the restart.

#include "desktopscene.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <csignal>

namespace {

constexpr int kLaunchMs = 60000;
constexpr int kStepMs = 15000;

QList<QJsonObject> eventsOf(const QList<QJsonObject> &events, const QString &kind)
{
    QList<QJsonObject> found;
    for (const QJsonObject &event : events) {
        if (event.value("event").toString() == kind)
            found << event;
    }
    return found;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestKilledMidDictation final : public QObject {
    Q_OBJECT

private slots:
    void killedWhileRecordingThenStartedAgain()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the test X display and audio server: run under scripts/test");
        DesktopScene scene;
        QVERIFY2(scene.valid(), qPrintable(scene.error()));
        // The engine double records its typing in a file; nothing is typed into the shared display.
        scene.unsetEnvironment(QStringLiteral("VOXTYPE_DOUBLE_XTEST"));
        const QString pidFile = scene.engineRuntimeDirectory() + QStringLiteral("/llama-server.pid");

        // A user past the first run starts Tarnik; dictation comes up by itself.
        QVERIFY2(DesktopScene::waitForServerPortFree(20000), "127.0.0.1:11439 is taken by another program; this drill needs the port Tarnik uses");
        QVERIFY(scene.start());
        const QString first = scene.waitForLaunchOutcome(0, kLaunchMs);
        QVERIFY2(first.startsWith(QStringLiteral("Ready · ")), qPrintable(scene.errorOutput()));
        QCOMPARE(scene.serverPids().size(), 1);
        QCOMPARE(scene.daemonPids().size(), 1);
        const qint64 server = scene.serverPids().first();
        const qint64 oldDaemon = scene.daemonPids().first();
        QCOMPARE(readAll(pidFile).trimmed().toLongLong(), server);

        // Mid-dictation, Tarnik is killed.
        QVERIFY(scene.runCommand({QStringLiteral("--toggle")}, nullptr, kStepMs) == 0);
        QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), kStepMs), qPrintable(scene.engineState()));
        QVERIFY(scene.signal(SIGKILL));
        QVERIFY(scene.waitForExit(kStepMs));
        QCOMPARE(scene.exitStatus(), QProcess::CrashExit);

        // The completion server lives on for the next launch to adopt; the speech
        // engine, asked to end, lets go of the microphone.
        QVERIFY2(DesktopScene::allGone({oldDaemon}, 10000), "the speech engine outlived the killed Tarnik");
        QVERIFY(!eventsOf(scene.voxtypeEvents(), QStringLiteral("term")).isEmpty());
        QVERIFY(DesktopScene::alive(server));

        // The user starts Tarnik again.
        const qsizetype before = scene.statusLines().size();
        QVERIFY(scene.start());
        const QString second = scene.waitForLaunchOutcome(before, kLaunchMs);
        QVERIFY2(second.startsWith(QStringLiteral("Ready · ")), qPrintable(scene.errorOutput()));

        // Adopted, not started again, and not replaced.
        QCOMPARE(scene.serverPids(), QList<qint64>{server});
        QVERIFY(DesktopScene::alive(server));
        QCOMPARE(readAll(pidFile).trimmed().toLongLong(), server);
        QVERIFY(!scene.engineLog().contains(QLatin1String("Stopping the engine an earlier Tarnik launch")));

        // One speech engine, the new one, and it is idle.
        QCOMPARE(scene.daemonPids().size(), 2);
        const qint64 newDaemon = scene.daemonPids().last();
        QVERIFY(DesktopScene::alive(newDaemon));
        QVERIFY(!DesktopScene::alive(oldDaemon));
        QCOMPARE(scene.engineState(), QStringLiteral("idle"));

        // A whole dictation, cleaned up by the adopted server.
        scene.setServerControl({{"content", "Back again, after the crash."}});
        scene.queueTranscript(QStringLiteral("back again after the crash"));
        QVERIFY(scene.valid());
        const qsizetype typedBefore = scene.typedTexts().size();
        QVERIFY(scene.runCommand({QStringLiteral("--toggle")}, nullptr, kStepMs) == 0);
        QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), kStepMs), qPrintable(scene.engineState()));
        QVERIFY(scene.runCommand({QStringLiteral("--toggle")}, nullptr, kStepMs) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(scene.typedTexts().size() > typedBefore, 30000);
        QCOMPARE(scene.typedTexts().value(typedBefore), QStringLiteral("Back again, after the crash."));
        QVERIFY(scene.waitForEngineState(QStringLiteral("idle"), kStepMs));

        // Quitting normally ends both engines; what is left is the scene's to end.
        QVERIFY(scene.signal(SIGTERM));
        QVERIFY(scene.waitForExit(kStepMs));
        QVERIFY2(DesktopScene::allGone({server, newDaemon}, 10000), "an engine survived the quit");
    }
};

QTEST_GUILESS_MAIN(TestKilledMidDictation)
#include "tst_killedmiddictation.moc"
