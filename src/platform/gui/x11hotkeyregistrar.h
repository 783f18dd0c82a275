#pragma once
/// The X11 hotkey: a passive key grab on the root window for the shortcut's key and
/// modifiers, once for every NumLock/CapsLock state so the locks do not matter.
/// A grab another client already holds comes back as a BadAccess error, which makes
/// the registration refuse. Presses arrive through a native event filter on the main
/// thread. Not for Wayland sessions, where the grab would only see X clients.

#include "platform/hotkeyregistrar.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <memory>

struct xcb_connection_t;

class X11HotkeyRegistrar final : public HotkeyRegistrar, public QAbstractNativeEventFilter {
public:
    /// A registrar on the application's X connection, or none when the application
    /// does not run on X (another platform plugin, or no display).
    static std::unique_ptr<X11HotkeyRegistrar> create();

    explicit X11HotkeyRegistrar(xcb_connection_t *connection);
    ~X11HotkeyRegistrar() override;

    bool registerShortcut(const Shortcut &shortcut) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    /// The X modifier mask of stored modifier bits: control → Control, alt → Mod1,
    /// shift → Shift, super → Mod4; other bits are ignored.
    static quint16 xModifiers(quint64 modifiers);

private:
    struct Grab {
        quint32 root;
        quint8 keycode;
        quint16 modifiers;
    };

    void ungrabAll();
    quint16 numLockMask() const;
    bool isHotkey(quint8 keycode, quint16 state) const;

    xcb_connection_t *m_connection;
    QList<Grab> m_grabs;
    QList<quint8> m_keycodes;  // the keys of the registered hotkey
    quint16 m_modifiers = 0;   // its X modifier mask
    quint16 m_lockMasks = 0;   // CapsLock and NumLock, ignored when matching a press
    // Holding the keys makes X repeat the press; only the first one counts.
    bool m_held = false;
    quint32 m_releaseTime = 0;
};
