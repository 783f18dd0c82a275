#include "platform/memorypressurepoller.h"

#include "platform/memorypressurereading.h"

#include <QMetaObject>
#include <algorithm>

namespace {

// A zero or negative period would make the worker spin.
constexpr std::chrono::milliseconds shortestPeriod(10);

} // namespace

std::unique_ptr<MemoryPressureSource> MemoryPressureSource::create()
{
    // A directory that stands in for /proc (its pressure/memory and meminfo), to try
    // the cleanup pausing without starving the machine of memory.
    const QString pretend = qEnvironmentVariable("TARNIK_MEMORY_PRESSURE");
    if (!pretend.isEmpty())
        return std::make_unique<MemoryPressurePoller>(pretend);
    return std::make_unique<MemoryPressurePoller>();
}

MemoryPressurePoller::MemoryPressurePoller(QString procDir, std::chrono::milliseconds period)
    : m_procDir(std::move(procDir)), m_period(std::max(period, shortestPeriod))
{
}

MemoryPressurePoller::~MemoryPressurePoller()
{
    cancel();
}

void MemoryPressurePoller::start()
{
    if (m_running)
        return;
    m_running = true;
    ++m_generation;
    // The worker reports changes from this level, so a change between here and the
    // caller's own currentLevel() is never lost.
    const MemoryLevel baseline = currentLevel();
    {
        const std::lock_guard lock(m_mutex);
        m_stop = false;
    }
    m_worker = std::thread([this, baseline, generation = m_generation] { watch(baseline, generation); });
}

void MemoryPressurePoller::cancel()
{
    if (!m_running)
        return;
    m_running = false;
    // Changes the worker already queued belong to the old generation and are dropped.
    ++m_generation;
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // The worker is between two waits or reading two small files: this returns quickly.
    m_worker.join();
}

MemoryLevel MemoryPressurePoller::currentLevel() const
{
    return MemoryPressureReading::read(m_procDir).level();
}

void MemoryPressurePoller::watch(MemoryLevel baseline, quint64 generation)
{
    MemoryLevel last = baseline;
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, m_period, [this] { return m_stop; })) {
        lock.unlock();
        const MemoryPressureReading reading = MemoryPressureReading::read(m_procDir);
        lock.lock();
        // A read that found nothing says nothing about the level; keep the last one.
        if (m_stop || reading.isEmpty())
            continue;
        const MemoryLevel level = reading.level();
        if (level == last)
            continue;
        last = level;
        QMetaObject::invokeMethod(
            &m_receiver, [this, level, generation] { deliver(level, generation); }, Qt::QueuedConnection);
    }
}

void MemoryPressurePoller::deliver(MemoryLevel level, quint64 generation)
{
    if (!m_running || generation != m_generation)
        return;
    fireChange(level);
}
