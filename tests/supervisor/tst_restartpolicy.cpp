// The restart policy as a table: what the health check does when it finds one or
// both engines gone, given when each was restarted before.

#include "supervisor/restartpolicy.h"

#include <QTest>

using namespace std::chrono_literals;
using Plan = RestartPolicy::Plan;
using Restart = RestartPolicy::Restart;

// Registering Facts and Plan as metatypes lets them be the types of QTest data columns, so
// decide_data can hold whole structs per row and decide can take them back with QFETCH.
Q_DECLARE_METATYPE(RestartPolicy::Facts)
Q_DECLARE_METATYPE(RestartPolicy::Plan)

namespace {

// Times are milliseconds, so kNow is 6,000,000. The earliest restart used below, kNow - 30 *
// kMinute, is still 4,200,000.
constexpr qint64 kMinute = 60000;
constexpr qint64 kNow = 100 * kMinute;

// The first flag marks the engine as gone. The second marks a restart already under way, and only
// the rows built by hand set it. The list holds the times of its earlier restarts.
RestartPolicy::EngineFacts gone(QList<qint64> restarts = {})
{
    return {true, false, restarts};
}

// A running engine can still carry a restart history; the row about the other engine's restarts
// relies on that history not counting toward the gone engine.
RestartPolicy::EngineFacts running(QList<qint64> restarts = {})
{
    return {false, false, restarts};
}

// Every row is decided at the same kNow; stopping and launching stay at their defaults unless a
// row sets them afterwards.
RestartPolicy::Facts facts(RestartPolicy::EngineFacts speech, RestartPolicy::EngineFacts server)
{
    RestartPolicy::Facts f;
    f.speech = speech;
    f.server = server;
    f.now = kNow;
    return f;
}

} // namespace

class TestRestartPolicy final : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs the facts with the plan decide must return. The worked rows pin the numbers
    // down. Up to three restarts fit the budget, the fourth exit gives up, and only restarts less
    // than five minutes old count.
    void decide_data()
    {
        QTest::addColumn<RestartPolicy::Facts>("facts");
        QTest::addColumn<Plan>("plan");

        // A Restart is whether to restart and after what pause. Pauses go 1 s, 5 s, then 15 s as
        // the recent restarts grow from zero to two.
        const Restart after1{true, 1s}, after5{true, 5s}, after15{true, 15s}, none{};
        // Giving up restarts neither engine, whatever either one's own count is.
        const Plan giveUp{none, none, true};

        QTest::newRow("both running: nothing") << facts(running(), running()) << Plan{};
        QTest::newRow("speech engine gone first time: 1 s") << facts(gone(), running()) << Plan{after1, none, false};
        QTest::newRow("server gone first time: 1 s") << facts(running(), gone()) << Plan{none, after1, false};
        QTest::newRow("second exit in the window: 5 s")
            << facts(gone({kNow - 2 * kMinute}), running()) << Plan{after5, none, false};
        QTest::newRow("third exit, bunched: 15 s")
            << facts(gone({kNow - 20000, kNow - 10000}), running()) << Plan{after15, none, false};
        QTest::newRow("fourth exit bunched: past the budget")
            << facts(gone({kNow - 30000, kNow - 20000, kNow - 10000}), running()) << giveUp;
        QTest::newRow("fourth exit of the server bunched: past the budget")
            << facts(running(), gone({kNow - 3 * kMinute, kNow - 2 * kMinute, kNow - kMinute})) << giveUp;
        QTest::newRow("exits spaced wider than the window: always the first pause")
            << facts(gone({kNow - 30 * kMinute, kNow - 20 * kMinute, kNow - 10 * kMinute}), running())
            << Plan{after1, none, false};
        // Of -12, -6 and -4 minutes only -4 lies within five minutes, so one earlier restart
        // counts and the pause is the second one, 5 s.
        QTest::newRow("spaced: only the restarts inside the window count")
            << facts(gone({kNow - 12 * kMinute, kNow - 6 * kMinute, kNow - 4 * kMinute}), running())
            << Plan{after5, none, false};
        // Restarts at -1 minute and -30 s count, while the one at exactly -5 minutes does not. Two
        // earlier restarts give 15 s, so the window's edge is excluded.
        QTest::newRow("a restart exactly one window ago no longer counts")
            << facts(gone({kNow - 5 * kMinute, kNow - kMinute, kNow - 30000}), running())
            << Plan{after15, none, false};
        QTest::newRow("the other engine's restarts do not count")
            << facts(gone(), running({kNow - 30000, kNow - 20000, kNow - 10000})) << Plan{after1, none, false};
        QTest::newRow("both at once: both restarted")
            << facts(gone(), gone()) << Plan{after1, after1, false};
        QTest::newRow("both at once, each with its own history")
            << facts(gone({kNow - kMinute}), gone({kNow - 2 * kMinute, kNow - kMinute})) << Plan{after5, after15, false};
        // A single engine over budget stops both, so the speech engine's first-time restart is not
        // planned either.
        QTest::newRow("both at once, one past its budget: dictation stops as a whole")
            << facts(gone(), gone({kNow - 30000, kNow - 20000, kNow - 10000})) << giveUp;
        QTest::newRow("gone while its restart is under way: nothing more")
            << facts({true, true, {kNow - 1000}}, running()) << Plan{};
        QTest::newRow("server restarting, speech engine gone: only the speech engine")
            << facts(gone(), {true, true, {kNow - 1000}}) << Plan{after1, none, false};

        RestartPolicy::Facts stopping = facts(gone(), gone());
        stopping.stopping = true;
        QTest::newRow("during a stop: engines end on purpose") << stopping << Plan{};
        RestartPolicy::Facts launching = facts(gone(), gone());
        launching.launching = true;
        QTest::newRow("during a launch: the launch fails by itself") << launching << Plan{};
        // Three restarts within seconds would give up outside a launch; the launch flag is checked
        // first and wins.
        RestartPolicy::Facts launchingPastBudget = facts(gone({kNow - 3000, kNow - 2000, kNow - 1000}), running());
        launchingPastBudget.launching = true;
        QTest::newRow("during a launch even past the budget: nothing") << launchingPastBudget << Plan{};
    }

    // Plan is compared field by field, with delays as counts, so a failure names the field that
    // differs.
    void decide()
    {
        QFETCH(RestartPolicy::Facts, facts);
        QFETCH(Plan, plan);
        const Plan decided = RestartPolicy::decide(facts);
        QCOMPARE(decided.giveUp, plan.giveUp);
        QCOMPARE(decided.speech.restart, plan.speech.restart);
        QCOMPARE(decided.speech.delay.count(), plan.speech.delay.count());
        QCOMPARE(decided.server.restart, plan.server.restart);
        QCOMPARE(decided.server.delay.count(), plan.server.delay.count());
    }

    // Shortened limits, as the supervisor tests use them: a budget of none gives up at
    // the first exit, and a longer list of exits keeps the last pause.
    void limits()
    {
        // With a budget of 0, even a first exit with no history gives up.
        RestartPolicy::Limits none;
        none.budget = 0;
        QVERIFY(RestartPolicy::decide(facts(gone(), running()), none).giveUp);

        // Four restarts within the window stay under a budget of 10. The pause stays at the last
        // entry, 15 s, instead of growing.
        RestartPolicy::Limits many;
        many.budget = 10;
        const Plan plan = RestartPolicy::decide(facts(gone({kNow - 5000, kNow - 4000, kNow - 3000, kNow - 2000}), running()), many);
        QVERIFY(plan.speech.restart);
        QCOMPARE(plan.speech.delay.count(), qint64(15000));
    }
};

// The policy needs no GUI, so the test runs under a core application.
QTEST_GUILESS_MAIN(TestRestartPolicy)
#include "tst_restartpolicy.moc"
