#pragma once
/// Picks the hotkey registrar for the session the application runs in: the X11 grab
/// in an X11 session; in a Wayland session (where a grab through XWayland would only
/// see keys while an X11 window has the focus) the desktop portal's global shortcuts,
/// KDE's global shortcuts service, or none (GNOME's keybinding and a desktop without
/// any way, where the user binds "tarnik --toggle"), falling back from the portal when
/// it binds nothing (see fallbackhotkeyregistrar.h). Call after the QGuiApplication
/// exists, on the main thread.

#include "platform/displaysession.h"
#include "platform/hotkeyregistrar.h"

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <memory>

std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrar();
std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrar(const DisplaySession &session, const QDBusConnection &bus);

/// The choice without a usable X11 grab, from the facts of `bus` and `environment`
/// (waiting a few seconds at most for each answer).
std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrarWithoutX11(
    const QDBusConnection &bus, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
