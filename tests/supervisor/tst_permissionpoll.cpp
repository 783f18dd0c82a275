// Waiting for the two grants: the gate in start(), one poll however often it is
// asked for, and what the grants arriving do, depending on whether dictation is
// idle, starting or running.

#include "supervisorfixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kLaunchMs = 30000;
const QString kGranted = QStringLiteral("Permissions granted. Click Start.");
const QString kAllow =
    QStringLiteral("Allow Microphone and Typing; Start becomes available once both are granted.");

int timers(const AppModel &model)
{
    return int(model.findChildren<QTimer *>().size());
}

} // namespace

class TestPermissionPoll final : public QObject {
    Q_OBJECT

private slots:
    void oneTimerHoweverOftenAsked()
    {
        SupervisorFixture f;
        f.permissions.accessibility = false;
        AppModel &model = f.model();
        model.permissionInterval = std::chrono::milliseconds(50);
        QCOMPARE(timers(model), 0);
        model.watchPermissions();
        model.watchPermissions();
        model.permissions();
        model.watchPermissions();
        QVERIFY(model.permissionPolling());
        QCOMPARE(timers(model), 1);
        // The rows follow the system while the poll runs.
        QSignalSpy changes(&model, &AppModel::permissionsChanged);
        QTRY_VERIFY_WITH_TIMEOUT(changes.size() >= 2, 5000);
        QCOMPARE(timers(model), 1);
    }

    void noPollWhenBothGranted()
    {
        SupervisorFixture f;
        AppModel &model = f.model();
        QSignalSpy changes(&model, &AppModel::permissionsChanged);
        model.permissions();
        // The request and the prompt are still made; they show nothing when granted.
        QCOMPARE(f.permissions.requests, (QStringList{"microphone", "accessibility"}));
        QCOMPARE(changes.size(), 1);
        QVERIFY(!model.permissionPolling());
        QCOMPARE(timers(model), 0);
    }

    // Start with a grant missing: the text, the microphone question before the
    // accessibility prompt, the poll, and nothing of the launch.
    void gateInStart()
    {
        SupervisorFixture f;
        f.permissions.accessibility = false;
        AppModel &model = f.model();
        model.start();
        QCOMPARE(model.status(), kAllow);
        QVERIFY(!model.busy());
        QVERIFY(!model.failed());
        QCOMPARE(f.permissions.requests, (QStringList{"microphone", "accessibility"}));
        QVERIFY(model.permissionPolling());
        QVERIFY(f.voxtypeEvents().isEmpty());
        QVERIFY(f.serverEvents().isEmpty());
    }

    // The grants arriving end the poll; only an idle supervisor says so and brings
    // the setup window forward (and clears an earlier failure).
    void grantArriving_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("announced");
        QTest::newRow("idle after a failure") << "idle" << true;
        QTest::newRow("while a launch runs") << "busy" << false;
        QTest::newRow("while ready") << "ready" << false;
    }

    void grantArriving()
    {
        QFETCH(QString, phase);
        QFETCH(bool, announced);

        SupervisorFixture f;
        if (phase == QLatin1String("busy"))
            f.setEnvironment("VOXTYPE_DOUBLE_NEVER_READY", QStringLiteral("1"));
        AppModel &model = f.model();
        model.permissionInterval = std::chrono::milliseconds(50);
        int setupNeeded = 0;
        model.onSetupNeeded = [&setupNeeded] { ++setupNeeded; };

        if (phase == QLatin1String("idle")) {
            // A memory refusal leaves failed set; then a start held back by the gate.
            model.availableMemory = [] { return std::optional<quint64>(1ull << 20); };
            model.start();
            QVERIFY(model.failed());
            f.permissions.microphone = false;
            model.start();
            QCOMPARE(model.status(), kAllow);
        } else {
            model.start();
            if (phase == QLatin1String("ready"))
                QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
            else
                QTRY_COMPARE_WITH_TIMEOUT(model.status(), QStringLiteral("Loading the speech model…"), kLaunchMs);
            QVERIFY(model.busy() || model.ready());
            f.permissions.microphone = false;
            model.watchPermissions();
        }
        const QString before = model.status();
        QVERIFY(model.permissionPolling());

        f.permissions.microphone = true;
        QTRY_VERIFY_WITH_TIMEOUT(!model.permissionPolling(), 5000);
        QCOMPARE(setupNeeded, announced ? 1 : 0);
        QCOMPARE(model.status(), announced ? kGranted : before);
        if (announced)
            QVERIFY(!model.failed());
        // The poll is over for good.
        QTest::qWait(200);
        QCOMPARE(setupNeeded, announced ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestPermissionPoll)
#include "tst_permissionpoll.moc"
