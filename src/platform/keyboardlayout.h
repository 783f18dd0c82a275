#pragma once
/// The keyboard layout the user types with, as the desktop says it: on X11 the
/// core keyboard's XKB rule names (the _XKB_RULES_NAMES root property), on sway its
/// IPC input list, on GNOME the input sources, on KDE kxkbrc, elsewhere
/// XKB_DEFAULT_LAYOUT or localectl's X11 layout. Each reader is a function of the
/// text it is given; current() fetches the texts, every helper program with a time
/// limit. Where several layouts are configured, the active one is taken when the
/// source tells it (sway, GNOME's most recently used), else the first.

#include <QByteArray>
#include <QHash>
#include <QProcessEnvironment>
#include <QString>

/// An XKB layout and variant ("de", "nodeadkeys"); empty when not known.
struct KeyboardLayout {
    QString layout;
    QString variant;
    bool known() const { return !layout.isEmpty(); }
    bool operator==(const KeyboardLayout &) const = default;
};

namespace KeyboardLayoutReader {

/// The first layout of comma-separated lists ("de,us", "nodeadkeys,") with its
/// variant. Names that are not plain XKB names count as unknown: they go into the
/// engine's configuration and a driver's environment.
KeyboardLayout first(const QString &layouts, const QString &variants);

/// `xprop -root _XKB_RULES_NAMES`: _XKB_RULES_NAMES(STRING) = "evdev", "pc105", "de,us", "nodeadkeys,", "".
KeyboardLayout fromXkbRulesNames(const QString &text);
/// `setxkbmap -query`: "layout:     de" and "variant:    nodeadkeys" lines.
KeyboardLayout fromSetxkbmapQuery(const QString &text);
/// `gsettings get org.gnome.desktop.input-sources` mru-sources and sources, as
/// GVariant text ("[('xkb', 'de+nodeadkeys'), ('xkb', 'us')]"): the most recently
/// used XKB source, else the first configured.
KeyboardLayout fromGnomeSources(const QString &mruSources, const QString &sources);
/// ~/.config/kxkbrc: LayoutList and VariantList of [Layout], when Use is not false.
KeyboardLayout fromKxkbrc(const QString &text);
/// `localectl status`: "X11 Layout: de" and "X11 Variant: nodeadkeys".
KeyboardLayout fromLocalectl(const QString &text);
/// XKB_DEFAULT_LAYOUT and XKB_DEFAULT_VARIANT.
KeyboardLayout fromEnvironment(const QProcessEnvironment &environment);

/// XKB's descriptions ("German", "German (no dead keys)") to layout and variant,
/// from the rules' XML (/usr/share/X11/xkb/rules/evdev.xml).
QHash<QString, KeyboardLayout> descriptions(const QByteArray &rulesXml);
/// `swaymsg -t get_inputs -r`: the first keyboard's active layout, whose
/// description is looked up in `names`.
KeyboardLayout fromSwayInputs(const QByteArray &json, const QHash<QString, KeyboardLayout> &names);

enum class Source { X11, Sway, Gnome, Kde, Other };
/// Fetches and reads the layout from the source that fits the desktop, then from
/// the fallbacks (XKB_DEFAULT_LAYOUT, localectl); unknown when none says.
KeyboardLayout current(Source source, const QProcessEnvironment &environment);

} // namespace KeyboardLayoutReader
