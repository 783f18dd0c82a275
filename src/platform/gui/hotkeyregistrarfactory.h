#pragma once
/// Picks the hotkey registrar for the session the application runs in: the X11 grab
/// in an X11 session; in a Wayland session (where a grab through XWayland would only
/// see keys while an X11 window has the focus) the desktop portal's global shortcuts
/// when the session bus offers them; otherwise one that refuses every registration
/// and says that no global shortcut exists here. Call after the QGuiApplication
/// exists, on the main thread.

#include "platform/displaysession.h"
#include "platform/hotkeyregistrar.h"

#include <QDBusConnection>
#include <memory>

std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrar();
std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrar(const DisplaySession &session, const QDBusConnection &bus);

/// The choice without a usable X11 grab: the portal registrar on `bus` when the portal
/// there answers for global shortcuts (waiting a few seconds at most), else the one
/// that refuses.
std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrarWithoutX11(const QDBusConnection &bus);
