// The built Tarnik with the real llama-server, killed with signal 9 and started
// again: the server it leaves behind is adopted by the next launch (the process
// found through the pid file runs the very executable the lookup found), a
// dictation is cleaned up by it (the guards refuse the tiny model's gibberish), and
// quitting ends it.

#include "desktopscene.h"
#include "realserverfiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <csignal>

namespace {

constexpr int kLaunchMs = 60000;
constexpr int kStepMs = 15000;

qint64 recordedPid(const DesktopScene &scene)
{
    QFile file(scene.engineRuntimeDirectory() + QStringLiteral("/llama-server.pid"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

} // namespace

class TestRealServerKilled final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_REAL_SERVER(); }

    void killedTarnikServerIsAdoptedThenQuit()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the test X display and audio server: run under scripts/test");
        DesktopScene scene;
        QVERIFY2(scene.valid(), qPrintable(scene.error()));
        scene.unsetEnvironment(QStringLiteral("VOXTYPE_DOUBLE_XTEST"));
        // The real server instead of the bundled double, named the way a user would.
        scene.setEnvironment(QStringLiteral("TARNIK_LLAMA_SERVER"), RealServer::binary());
        QVERIFY(RealServer::serveEveryTier(scene.shareDirectory() + QStringLiteral("/models.json"),
                                           scene.supportDirectory(), RealServer::modelBytes()));
        // The product's own request, ended early so that the answer reaches the guards.
        QVERIFY(RealServer::endAnswersAfterSixWords(scene.shareDirectory() + QStringLiteral("/prompts/e2e.json")));

        QVERIFY2(DesktopScene::waitForServerPortFree(20000), "127.0.0.1:11439 is taken by another program; this test needs the port Tarnik uses");
        QVERIFY(scene.start());
        const QString first = scene.waitForLaunchOutcome(0, kLaunchMs);
        QVERIFY2(first.startsWith(QStringLiteral("Ready · ")), qPrintable(first + '\n' + scene.engineLog()));
        const qint64 server = recordedPid(scene);
        QVERIFY(server > 0);
        // Ended below by the quit, or here when a check fails first.
        const auto reap = qScopeGuard([server] {
            if (DesktopScene::alive(server))
                ::kill(static_cast<pid_t>(server), SIGKILL);
        });
        QCOMPARE(RealServer::executableOf(server), QFileInfo(RealServer::binary()).canonicalFilePath());
        QVERIFY2(scene.engineLog().contains(QStringLiteral("llama-server: %1 (version: ").arg(RealServer::binary())),
                 qPrintable(scene.engineLog()));

        QVERIFY(scene.signal(SIGKILL));
        QVERIFY(scene.waitForExit(kStepMs));
        QVERIFY(DesktopScene::alive(server));

        const qsizetype before = scene.statusLines().size();
        QVERIFY(scene.start());
        const QString second = scene.waitForLaunchOutcome(before, kLaunchMs);
        QVERIFY2(second.startsWith(QStringLiteral("Ready · ")), qPrintable(second + '\n' + scene.engineLog()));
        QCOMPARE(recordedPid(scene), server);
        QVERIFY(DesktopScene::alive(server));
        QVERIFY(!scene.engineLog().contains(QLatin1String("Stopping the engine an earlier Tarnik launch")));

        // The adopted server cleans up a dictation, and the guards refuse its gibberish.
        const QString said = QStringLiteral("meet me at the station after lunch");
        scene.queueTranscript(said);
        QVERIFY(scene.valid());
        const qsizetype typedBefore = scene.typedTexts().size();
        QVERIFY(scene.runCommand({QStringLiteral("--toggle")}, nullptr, kStepMs) == 0);
        QVERIFY2(scene.waitForEngineState(QStringLiteral("recording"), kStepMs), qPrintable(scene.engineState()));
        QVERIFY(scene.runCommand({QStringLiteral("--toggle")}, nullptr, kStepMs) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(scene.typedTexts().size() > typedBefore, 60000);
        QCOMPARE(scene.typedTexts().value(typedBefore), said);
        QVERIFY2(scene.engineLog().contains(QStringLiteral("Scrivel: output had ")), qPrintable(scene.engineLog()));

        // Quitting ends the adopted server too, and nothing is left on the port.
        QVERIFY(scene.waitForEngineState(QStringLiteral("idle"), kStepMs));
        QVERIFY(scene.signal(SIGTERM));
        QVERIFY(scene.waitForExit(kStepMs));
        QVERIFY2(DesktopScene::allGone({server}, 10000), "the adopted server survived the quit");
        QVERIFY(DesktopScene::waitForServerPortFree(5000));
    }
};

QTEST_GUILESS_MAIN(TestRealServerKilled)
#include "tst_realserverkilled.moc"
