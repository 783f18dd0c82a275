#pragma once
/// The Linux memory-pressure source: a worker thread reads /proc/pressure/memory
/// and /proc/meminfo once a period (a second by default), classifies the figures
/// (MemoryPressureReading) and posts each change of level to the main thread. The
/// /proc directory and the period are parameters so tests can feed fixture files
/// quickly. Reading never blocks the main thread except for the one small read of
/// start() and currentLevel().

#include "platform/memorypressuresource.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class MemoryPressurePoller final : public MemoryPressureSource {
public:
    explicit MemoryPressurePoller(QString procDir = QStringLiteral("/proc"),
                                  std::chrono::milliseconds period = std::chrono::seconds(1));
    ~MemoryPressurePoller() override;

    void start() override;
    void cancel() override;
    MemoryLevel currentLevel() const override;

private:
    void watch(MemoryLevel baseline, quint64 generation);
    void deliver(MemoryLevel level, quint64 generation);

    const QString m_procDir;
    const std::chrono::milliseconds m_period;

    // Lives on the main thread; changes are queued to it, and destroying it with the
    // poller drops whatever is still queued.
    QObject m_receiver;

    // Main thread only: which run of start() a queued change belongs to.
    quint64 m_generation = 0;
    bool m_running = false;

    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;  // guarded by m_mutex
};
