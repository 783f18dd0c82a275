#pragma once
/// Picks the hotkey registrar for the session the application runs in: the X11 grab
/// on an X display, otherwise one that refuses every registration. Call after the
/// QGuiApplication exists, on the main thread.

#include "platform/hotkeyregistrar.h"

#include <memory>

std::unique_ptr<HotkeyRegistrar> createHotkeyRegistrar();
