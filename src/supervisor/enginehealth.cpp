#include "supervisor/enginehealth.h"

#include "store/enginelog.h"
#include "supervisor/completionengine.h"
#include "supervisor/droptimer.h"
#include "supervisor/endingprocesses.h"
#include "supervisor/restartpolicy.h"
#include "supervisor/speechengine.h"

#include <QTimer>
#include <chrono>

namespace {

qint64 steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString seconds(std::chrono::milliseconds delay)
{
    return QString::number(static_cast<double>(delay.count()) / 1000.0, 'g', 3) + QStringLiteral(" s");
}

QString minutes(std::chrono::milliseconds window)
{
    return QString::number(static_cast<double>(window.count()) / 60000.0, 'g', 3) + QStringLiteral(" minutes");
}

} // namespace

EngineHealth::EngineHealth(SupervisorTiming timing, SpeechEngine &speech, CompletionEngine &server,
                           EndingProcesses &ending, QObject *parent)
    : QObject(parent), m_timing(timing), m_speech(speech), m_server(server), m_ending(ending)
{
}

void EngineHealth::watch()
{
    delete m_timer;
    m_timer = new QTimer(this);
    m_timer->setInterval(m_timing.healthInterval);
    connect(m_timer, &QTimer::timeout, this, &EngineHealth::check);
    m_timer->start();
}

void EngineHealth::end(bool historyToo)
{
    delete m_timer;
    m_timer = nullptr;
    m_speech.cancelRestarts();
    m_server.cancelRestarts();
    if (historyToo) {
        m_speechRestarts.clear();
        m_serverRestarts.clear();
    }
}

void EngineHealth::check()
{
    const bool isStopping = stopping && stopping();
    if (isStopping)
        return;
    // Processes asked to end (servers unloaded for memory) are forgotten once they have:
    // each entry holds a process handle, a descriptor, for as long as it is listed.
    m_ending.prune();
    const bool speechGone = !m_speech.running();
    const bool serverGone = m_server.gone();
    if (!speechGone && !serverGone)
        return;

    RestartPolicy::Facts facts;
    facts.stopping = isStopping;
    facts.launching = launching && launching();
    facts.speech = {speechGone, m_speech.restarting(), m_speechRestarts};
    facts.server = {serverGone, m_server.restarting(), m_serverRestarts};
    facts.now = steadyMilliseconds();
    const RestartPolicy::Plan plan = RestartPolicy::decide(facts, m_timing.restarts);

    // Each exit is logged once: the dead engine is forgotten here, so later checks
    // see no process and the restart brings a new one.
    if (speechGone && !m_speech.restarting())
        m_speech.forgetExited();
    if (serverGone && !m_server.restarting())
        m_server.forgetExited();
    if (plan.giveUp) {
        if (m_log)
            m_log->write(QStringLiteral("An engine stopped more than %1 times within %2, so Tarnik stopped "
                                        "dictation instead of restarting it again.\n")
                             .arg(m_timing.restarts.budget)
                             .arg(minutes(m_timing.restarts.window)));
        emit gaveUp();
        return;
    }
    if (plan.server.restart) {
        m_serverRestarts.append(steadyMilliseconds());
        logRestart(QStringLiteral("the completion server"), plan.server.delay, m_serverRestarts);
        m_server.beginRestart(plan.server.delay);
    }
    if (plan.speech.restart) {
        m_speechRestarts.append(steadyMilliseconds());
        logRestart(QStringLiteral("VoxType"), plan.speech.delay, m_speechRestarts);
        m_speech.beginRestart(plan.speech.delay, dictating && dictating());
    }
}

void EngineHealth::logRestart(const QString &what, std::chrono::milliseconds delay,
                              const QList<qint64> &history) const
{
    if (m_log)
        m_log->write(QStringLiteral("Restarting %1 in %2 (restart %3 of at most %4 within %5).\n")
                         .arg(what, seconds(delay))
                         .arg(RestartPolicy::recent(history, steadyMilliseconds(), m_timing.restarts))
                         .arg(m_timing.restarts.budget)
                         .arg(minutes(m_timing.restarts.window)));
}
