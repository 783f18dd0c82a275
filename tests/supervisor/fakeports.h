#pragma once
/// Headless stand-ins for the overlay, the level meter and the permission queries:
/// they record what the supervisor asked of them and answer as a test sets them.

#include "supervisor/levelmeterport.h"
#include "supervisor/overlayport.h"
#include "supervisor/permissionqueries.h"

#include <QStringList>

class FakeOverlay final : public OverlayPort {
public:
    void show(const QString &prefix, const std::optional<Shortcut> &, const QString &suffix) override
    {
        calls << QStringLiteral("show %1|%2").arg(prefix, suffix);
        shown = true;
    }
    void layout() override { calls << QStringLiteral("layout"); }
    void orderOut() override
    {
        calls << QStringLiteral("orderOut");
        shown = false;
    }
    bool meterVisible() const override { return meter; }
    void setMeterVisible(bool visible) override { meter = visible; }
    void clearMeterHistory() override {}
    void pushLevel(float) override {}

    QStringList calls;
    bool shown = false;
    bool meter = false;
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
