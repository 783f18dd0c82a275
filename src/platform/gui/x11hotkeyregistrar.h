#pragma once
/// The X11 hotkey: a passive key grab on the root window for the shortcut's key and
/// modifiers, once for every NumLock/CapsLock state so the locks do not matter.
/// A grab another client already holds comes back as a BadAccess error, which makes
/// the registration refuse. Presses arrive through a native event filter on the main
/// thread. Not for Wayland sessions, where the grab would only see X clients.
///
/// Releases are reported too, for holding to talk: a release followed at once by a
/// press of the same key is the server's key repeat, not a release. While a dictation
/// runs, Escape is grabbed the same way for cancelling it, and given back afterwards.

#include "platform/hotkeyregistrar.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QTimer>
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
    bool reportsRelease() const override { return true; }
    void setCancelKeyActive(bool active) override;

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

    /// Grabs every key code with the modifiers in each lock state on every root; false
    /// when the server refused one of them (what was granted stays in `grabs`).
    bool grabKeys(const QList<quint8> &keycodes, quint16 modifiers, QList<Grab> &grabs);
    void ungrab(QList<Grab> &grabs);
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
    // A release waits this long for the press that would make it a key repeat.
    QTimer *m_releaseWait = nullptr;

    QList<Grab> m_cancelGrabs;
    QList<quint8> m_cancelKeycodes;
};
