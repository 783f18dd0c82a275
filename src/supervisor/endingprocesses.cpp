#include "supervisor/endingprocesses.h"

#include "platform/processhandle.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <csignal>

void EndingProcesses::prune()
{
    m_list.removeIf([](const EndingProcess &entry) { return !entry.running(); });
}

void EndingProcesses::add(EndingProcess process)
{
    m_list.append(std::move(process));
}

bool EndingProcesses::anyRunning() const
{
    return std::any_of(m_list.cbegin(), m_list.cend(), [](const EndingProcess &entry) { return entry.running(); });
}

QCoro::Task<> EndingProcesses::finished(int checks, std::chrono::milliseconds pause) const
{
    // Copied: the list may go with its owner while this waits.
    const QList<EndingProcess> waited = m_list;
    for (int i = 0; i < checks; ++i) {
        const bool running = std::any_of(waited.cbegin(), waited.cend(),
                                         [](const EndingProcess &entry) { return entry.running(); });
        if (!running)
            co_return;
        co_await QCoro::sleepFor(pause);
    }
}

void EndingProcesses::killAfter(std::chrono::milliseconds grace, std::chrono::milliseconds poll)
{
    const QDeadlineTimer deadline(grace);
    while (anyRunning() && !deadline.hasExpired())
        QThread::msleep(static_cast<unsigned long>(poll.count()));
    for (const EndingProcess &entry : std::as_const(m_list)) {
        if (!entry.running())
            continue;
        if (entry.handle)
            entry.handle->signal(SIGKILL);
        else
            ::kill(entry.pid, SIGKILL);
    }
    m_list.clear();
}
