#pragma once
/// Translates the stored key codes (macOS virtual key codes, a position on an ANSI
/// keyboard) to the X keysym and Qt key of the same key, and back, for every key a
/// user can press on a common keyboard: letters, digits, punctuation, F1–F12, the
/// named keys and the keypad. Letters and punctuation follow the US layout, which is
/// what the stored format assumes. Qt Core only.

#include <QList>
#include <QString>
#include <Qt>
#include <optional>

namespace KeyCodes {

/// A key as Qt reports it: the key and whether it came from the keypad.
struct QtKey {
    Qt::Key key = Qt::Key_unknown;
    bool keypad = false;
    bool operator==(const QtKey &) const = default;
};

/// The unshifted X keysym of a stored key code.
std::optional<quint32> keysym(quint32 keyCode);
/// The key code of an X keysym; shifted keysyms (X, !, {) give the key that types them.
std::optional<quint32> fromKeysym(quint32 keysym);

/// The Qt key of a stored key code.
std::optional<QtKey> qtKey(quint32 keyCode);
/// The key code of a Qt key, as a key event reports it: shifted keys (!, {, Backtab)
/// give the key that types them; a keypad key that is not in the table (the arrows
/// and Home of the keypad with NumLock off) gives the main key of the same name.
std::optional<quint32> fromQtKey(Qt::Key key, bool keypad);

/// What the key types without modifiers ("x", "1", "\r"), empty for keys that type
/// nothing (arrows, function keys).
QString characters(quint32 keyCode);

/// Every stored key code the table knows, in table order.
QList<quint32> allKeyCodes();

} // namespace KeyCodes
