/*
 * Ends the soak: quits tarnik, waits for every engine process seen during the run and anything
 * started from the run's installation root to go, then prints the lost dictations, failed faults,
 * fault counts and one line per figure against its goal. Samples are grouped by the start of
 * tarnik they belong to, and each group's first and last are compared. The exit status is 0 when
 * every judged figure is met and 1 otherwise.
 */
#include "soakrun.h"

#include "soakcommon.h"

#include <QCoreApplication>

int Soak::report(bool judgeMemory)
{
    // The final quit: nothing of the installation may be left running.
    quitTarnik();
    QTest::qWait(500);
    // Engines still running now join those recorded earlier, so one started late is also waited
    // for.
    m_seenEngines << m_scene.daemonPids() << m_scene.serverPids();
    // Waits up to 10 s for every recorded engine id to be gone.
    const bool enginesGone = DesktopScene::allGone(m_seenEngines, 10000);
    // The compositor and audio server of a Wayland run are the run's own, not tarnik's.
    m_sway.reset();
    m_pulse.reset();
    // A child that ended as tarnik quit is collected by the system soon after: look
    // again for a while before counting anything as left behind.
    QStringList leftovers;
    waitFor([&] {
        leftovers.clear();
        for (const ProcessInfo &info : allProcesses())
            if ((info.commandLine.contains(m_scene.root()) || m_seenEngines.contains(info.pid)) &&
                info.pid != QCoreApplication::applicationPid())
                leftovers << QStringLiteral("%1 %2 (%3)").arg(info.name).arg(info.pid).arg(QLatin1Char(info.state));
        return leftovers.isEmpty();
    }, 10000);
    // Engines that outlived the wait but are no longer found still fail the figure through this
    // placeholder.
    if (!enginesGone && leftovers.isEmpty())
        leftovers << QStringLiteral("an engine of the run");

    // ---- Figures -----------------------------------------------------------------------
    say(QString());
    for (const QString &detail : std::as_const(m_lostDetails))
        say(QStringLiteral("soak: lost: ") + detail);
    for (const QString &failure : std::as_const(m_faultFailures))
        say(QStringLiteral("soak: fault not followed by its designed state: ") + failure);
    for (auto it = m_faultCounts.cbegin(); it != m_faultCounts.cend(); ++it)
        say(QStringLiteral("soak: fault %1: %2 times").arg(it.key()).arg(it.value()));
    bool met = true;
    // A figure with no verdict prints "not judged" and leaves met alone; one false verdict makes
    // the whole run exit 1.
    const auto figure = [&](const QString &name, const QString &value, const QString &goal, std::optional<bool> ok) {
        if (ok.has_value() && !*ok)
            met = false;
        say(QStringLiteral("%1: %2 (goal: %3) %4")
                .arg(name, value, goal, ok.has_value() ? (*ok ? QStringLiteral("ok") : QStringLiteral("MISSED"))
                                                       : QStringLiteral("not judged")));
    };
    const int total = m_outcomes.value(Outcome::Typed) + m_outcomes.value(Outcome::Cancelled) +
                      m_outcomes.value(Outcome::Reported) + m_outcomes.value(Outcome::Lost) +
                      m_outcomes.value(Outcome::TypedTwice);
    say(QStringLiteral("soak: %1 dictations (%2 typed once, %3 cancelled, %4 reported) in %5 s")
            .arg(total).arg(m_outcomes.value(Outcome::Typed)).arg(m_outcomes.value(Outcome::Cancelled))
            .arg(m_outcomes.value(Outcome::Reported)).arg(m_clock.elapsed() / 1000));
    figure(QStringLiteral("soak dictations lost"), QString::number(m_outcomes.value(Outcome::Lost)),
           QStringLiteral("0"), m_outcomes.value(Outcome::Lost) == 0);
    figure(QStringLiteral("soak dictations typed twice"), QString::number(m_outcomes.value(Outcome::TypedTwice)),
           QStringLiteral("0"), m_outcomes.value(Outcome::TypedTwice) == 0);
    figure(QStringLiteral("soak processes left after the final quit"), QString::number(leftovers.size()) +
               (leftovers.isEmpty() ? QString() : QStringLiteral(" [") + leftovers.join(QStringLiteral(", ")) + ']'),
           QStringLiteral("0"), leftovers.isEmpty());
    // Each start of tarnik is a process of its own: its last sample is held against its
    // first (taken 50 dictations into it).
    bool compared = false;
    for (int run = 1; run <= m_run; ++run) {
        QList<Sample> ofRun;
        for (const Sample &one : std::as_const(m_samples))
            if (one.run == run)
                ofRun << one;
        // A start of tarnik with fewer than two samples has nothing to compare and adds no
        // figures.
        if (ofRun.size() < 2)
            continue;
        compared = true;
        const Sample &first = ofRun.first();
        const Sample &last = ofRun.last();
        const auto same = [&](const QString &name, int a, int b) {
            figure(QStringLiteral("soak %1 after dictation %2 and %3").arg(name).arg(first.dictation).arg(last.dictation),
                   QStringLiteral("%1 and %2").arg(a).arg(b), QStringLiteral("equal"), a == b);
        };
        same(QStringLiteral("descriptors"), first.descriptors, last.descriptors);
        same(QStringLiteral("threads"), first.threads, last.threads);
        same(QStringLiteral("children"), first.children, last.children);
        if (m_wayland)
            same(QStringLiteral("shared-memory buffers"), first.sharedMemory, last.sharedMemory);
        // Growth in MB from kB: e.g. 50000 kB then 51500 kB gives 1500 / 1024 = 1.46 MB, within
        // the 2 MB goal; with --no-memory-goal it is printed unjudged.
        const double grown = static_cast<double>(last.residentKb - first.residentKb) / 1024.0;
        figure(QStringLiteral("soak resident memory growth from dictation %1 to %2").arg(first.dictation).arg(last.dictation),
               QString::number(grown, 'f', 2) + QStringLiteral(" MB"), QStringLiteral("at most 2 MB"),
               judgeMemory ? std::optional<bool>(grown <= 2.0) : std::nullopt);
    }
    // No start reaching two samples is itself a missed figure.
    if (!compared)
        figure(QStringLiteral("soak samples"), QString::number(m_samples.size()),
               QStringLiteral("two in one run of tarnik"), false);
    figure(QStringLiteral("soak faults followed by their designed state"),
           QStringLiteral("%1 of %2").arg(m_faultsChecked - m_faultsFailed + (m_restartOk ? m_restartChecks : 0))
               .arg(m_faultsChecked + m_restartChecks),
           QStringLiteral("all"), m_faultsFailed == 0 && m_restartOk);
    return met ? 0 : 1;
}
