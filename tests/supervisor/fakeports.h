#pragma once
/// Headless stand-ins for the overlay, the level meter and the permission queries:
/// they record what the supervisor asked of them and answer as a test sets them.

#include "platform/memorypressuresource.h"
#include "supervisor/levelmeterport.h"
#include "supervisor/overlayport.h"
#include "supervisor/permissionqueries.h"

#include <QStringList>

class FakeOverlay final : public OverlayPort {
public:
    void show(const QString &prefix, const std::optional<Shortcut> &keys, const QString &suffix) override
    {
        calls << QStringLiteral("show %1|%2").arg(prefix, suffix);
        shown = true;
        lastKeys = keys;
    }
    void layout() override { calls << QStringLiteral("layout"); }
    void orderOut() override
    {
        calls << QStringLiteral("orderOut");
        shown = false;
    }
    bool meterVisible() const override { return meter; }
    void setMeterVisible(bool visible) override { meter = visible; }
    void clearMeterHistory() override { ++clears; }
    void pushLevel(float level) override { levels << level; }

    QStringList calls;
    bool shown = false;
    bool meter = false;
    std::optional<Shortcut> lastKeys;
    int clears = 0;
    QList<float> levels;
};

class FakeMeter final : public LevelMeterPort {
public:
    void start() override { running = true; }
    void stop() override
    {
        running = false;
        ++stops;
    }
    bool running = false;
    int stops = 0;
};

class FakePermissions final : public PermissionQueries {
public:
    bool microphoneGranted() override { return microphone; }
    bool accessibilityGranted() override { return accessibility; }
    void requestMicrophone(std::function<void(bool)> done) override
    {
        requests << QStringLiteral("microphone");
        done(microphone);
    }
    void promptAccessibility() override { requests << QStringLiteral("accessibility"); }

    bool microphone = true;
    bool accessibility = true;
    QStringList requests;
};

/// A memory-pressure source the test drives: it starts at `level` and announces
/// whatever change() is given while started. Clears the slot it was handed when it goes.
class FakeMemorySource final : public MemoryPressureSource {
public:
    explicit FakeMemorySource(MemoryLevel level, FakeMemorySource **slot = nullptr) : m_level(level), m_slot(slot)
    {
        if (m_slot)
            *m_slot = this;
    }
    ~FakeMemorySource() override
    {
        if (m_slot && *m_slot == this)
            *m_slot = nullptr;
    }
    void start() override { started = true; }
    void cancel() override { started = false; }
    MemoryLevel currentLevel() const override { return m_level; }

    void change(MemoryLevel level)
    {
        m_level = level;
        if (started)
            fireChange(level);
    }
    bool started = false;

private:
    MemoryLevel m_level;
    FakeMemorySource **m_slot;
};
