#pragma once
/// Tarnik's entry among GNOME's custom keyboard shortcuts: a keybinding named
/// "Tarnik dictation" that runs "<tarnik> --toggle", kept by GNOME's settings daemon
/// (media keys) and shown, changeable and removable in GNOME Settings like any other.
/// Written through GSettings, appended to the user's list without touching the other
/// entries. GNOME reports presses of such a key only, so it starts and finishes a
/// dictation; it cannot hold to talk.

#include "shortcut/shortcut.h"

#include <QString>
#include <optional>

namespace GnomeKeybinding {

inline constexpr char entryName[] = "Tarnik dictation";

struct Entry {
    QString path;     // the settings path of the entry, ending in '/'
    QString command;  // as GNOME runs it
    QString binding;  // GNOME's accelerator, e.g. <Control><Alt>x
};

/// Whether GNOME's custom keybinding schemas are installed here.
bool available();

/// Tarnik's entry, or none.
std::optional<Entry> find();

/// Adds Tarnik's entry (or updates it when there is one) with this command and
/// accelerator. False with a whole sentence in `error` when it cannot.
bool add(const QString &command, const QString &binding, QString *error);

/// Takes Tarnik's entry out of the list and clears its keys; other entries stay.
bool remove(QString *error);

/// Points an existing entry at `command` when it names another (a tarnik that has
/// moved since). True when there was something to change and it was changed.
bool pointAt(const QString &command);

/// GNOME's accelerator for a shortcut (<Control><Alt>x), or none for a key without
/// a keysym name.
std::optional<QString> accelerator(const Shortcut &shortcut);

/// The keys of an accelerator as Tarnik names keys (Control-Alt-X), or empty when
/// it is not one GNOME would accept.
QString keysName(const QString &binding);

} // namespace GnomeKeybinding
