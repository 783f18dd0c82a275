#pragma once
/// Picks the hotkey registrar for the session the application runs in: the X11 grab
/// on an X display; otherwise the desktop portal's global shortcuts when the session
/// bus offers them; otherwise one that refuses every registration. Call after the
/// QGuiApplication exists, on the main thread.

#include "platform/hotkeyregistrar.h"

#include <QDBusConnection>
#include <memory>

std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrar();

/// The choice without an X display: the portal registrar on `bus` when the portal
/// there answers for global shortcuts (waiting a few seconds at most), else the one
/// that refuses.
std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrarWithoutX11(const QDBusConnection &bus);
