#pragma once
/// The platform pieces the tray application is built from: the overlay, the level
/// meter, the permission queries, the hotkey registrar, the updater, whether the
/// desktop has a tray, and how the privacy help is opened. real() makes the ones the
/// product runs with; tests hand in their own.

#include "platform/hotkeyregistrar.h"
#include "supervisor/levelmeterport.h"
#include "supervisor/overlayport.h"
#include "supervisor/permissionqueries.h"
#include "supervisor/typingplan.h"
#include "updates/updatecontroller.h"

#include <QString>
#include <functional>
#include <optional>
#include <memory>

struct ProcessValues;

struct DelegateParts {
    std::unique_ptr<OverlayPort> overlay;
    std::unique_ptr<LevelMeterPort> meter;
    std::unique_ptr<PermissionQueries> permissions;
    std::unique_ptr<HotkeyRegistrar> hotkey;
    /// Null for no updater at all; one that does not start is dropped at launch.
    std::unique_ptr<UpdateController> updates;
    bool trayAvailable = false;
    std::function<void()> openPrivacySettings;
    /// The login entry behind "Start Tarnik when you log in"; empty for no switch.
    QString autostartPath;
    /// Gathers the session's typing facts; empty leaves typing to the engine.
    std::function<std::optional<TypingPlan::Facts>()> typingFacts;

    /// The real overlay, meter, desktop permissions, hotkey and updater. Needs the
    /// QApplication.
    static DelegateParts real(const ProcessValues &values);
};
