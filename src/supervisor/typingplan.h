#pragma once
/// How the speech engine should type in this session: which of its drivers to try,
/// in which order, with which keyboard layout, and the one sentence that tells the
/// user what will happen. A plain function of facts gathered elsewhere, so every
/// desktop and layout can be tried in a table.
///
/// The engine tries the drivers of `driver_order` until one succeeds. Only those
/// that can work here go in: wtype needs a wlroots compositor's virtual keyboard,
/// eitype the libei of GNOME or KDE, dotool and ydotool a writable /dev/uinput (and
/// ydotool its daemon). ydotool knows the US layout only, so a layout-aware driver
/// goes ahead of it. The clipboard ("clipboard" on Wayland, "xclip" on X11) comes
/// last, and only when the user allows it: with it the words are not typed at all,
/// they wait to be pasted.

#include "platform/keyboardlayout.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace TypingPlan {

enum class Session { X11, Wayland, None };
enum class Desktop { Wlroots, Gnome, Kde, Other };

using KeyboardLayout = ::KeyboardLayout;

struct Facts {
    Session session = Session::None;
    Desktop desktop = Desktop::Other;
    /// The desktop's name for sentences ("GNOME", "sway"); empty for a generic one.
    QString desktopName;
    /// Driver executables found on PATH ("wtype", "eitype", "dotool", "ydotool").
    QSet<QString> installed;
    bool ydotooldRunning = false;
    bool uinputWritable = false;
    KeyboardLayout keyboard;
    /// The user allows the words to wait on the clipboard when nothing can type.
    bool clipboardFallback = true;
    /// The user chose to paste the words (with paste keys) rather than type them.
    bool paste = false;
};

struct Plan {
    /// The engine's driver_order: the drivers that can work here, best first, then
    /// the clipboard when allowed. Empty when nothing can type and the clipboard is
    /// not allowed.
    QStringList driverOrder;
    /// dotool_xkb_layout / dotool_xkb_variant / eitype_xkb_layout; empty for none.
    QString dotoolLayout;
    QString dotoolVariant;
    QString eitypeLayout;
    bool paste = false;
    /// The sentence for the setup window and the hardware report.
    QString sentence;

    /// The driver that will type (the first of the order that is not the clipboard),
    /// empty when none can.
    QString driver() const;
    /// Nothing can type: the words only reach the clipboard (or nowhere).
    bool clipboardOnly() const { return driver().isEmpty(); }
    /// What the engine configuration must carry for this plan (everything but the sentence).
    bool sameConfiguration(const Plan &other) const;
    /// The sentence, and when nothing types where the words go instead: the line
    /// for the setup window and the hardware report.
    QString line() const;
};

/// The keys pasting uses: Ctrl+V, which most applications take; terminals want
/// Ctrl+Shift+V, which only an edited configuration can give them.
inline constexpr const char *kPasteKeys = "ctrl+v";

Plan plan(const Facts &facts);

/// Whether the driver is one of the clipboard entries rather than a keyboard.
bool isClipboard(const QString &driver);

/// The layout's name for sentences: "German" for "de", with the variant in
/// brackets ("German (nodeadkeys)"); the code in quotes for one not listed.
QString layoutName(const KeyboardLayout &keyboard);

/// The desktop's name for a sentence ("GNOME", "KDE", "sway", "X11").
QString desktopName(const Facts &facts);

/// The lines of the engine's [output] table for this plan, starting with `mode`.
QStringList outputLines(const Plan &plan);

} // namespace TypingPlan
