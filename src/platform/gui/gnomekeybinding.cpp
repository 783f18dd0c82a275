/*
 * Reads and writes the application's entry among GNOME's custom keybindings through GSettings. The
 * media-keys schema holds a list of settings paths, and each path is an instance of the
 * relocatable custom-keybinding schema with name, command and binding keys. The entry is
 * recognised by its name key alone, so find, add, remove and pointAt each scan the listed paths
 * afresh through findIn and keep no state between calls. add writes the entry's keys before it
 * lists the path, and remove unlists the path before it resets the keys. accelerator and keysName
 * convert between a Shortcut and GNOME's accelerator text.
 */
#include "platform/gui/gnomekeybinding.h"

#include "platform/gui/portaltrigger.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#pragma pop_macro("signals")

// Category for the info lines that add and pointAt log after a successful write.
Q_LOGGING_CATEGORY(lcGnomeKeys, "tarnik.hotkey.gnome")

namespace GnomeKeybinding {

namespace {

// Schema of the list of custom keybinding paths; available() requires both it and the entry
// schema.
constexpr char listSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
// Relocatable schema that each listed path is opened with through g_settings_new_with_path.
constexpr char entrySchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr char listKey[] = "custom-keybindings";
// Prefix of the paths that add makes up for a new entry; findIn accepts an entry under any listed
// path.
constexpr char basePath[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

// Looks the schema up in the default source, TRUE also searching its parent sources, and releases
// it at once. Creating GSettings for a schema that is not installed is a fatal error in GLib, so
// every public function checks first.
bool schemaInstalled(const char *id)
{
    // There is no default source when no schemas are installed at all.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema)
        return false;
    g_settings_schema_unref(schema);
    return true;
}

// GSettings objects, released with their scope.
struct Settings {
    GSettings *settings = nullptr;
    // Takes over the one reference that g_settings_new or g_settings_new_with_path returned.
    explicit Settings(GSettings *made) : settings(made) {}
    ~Settings()
    {
        if (settings)
            g_object_unref(settings);
    }
    // Copying is deleted so that the single reference is dropped exactly once.
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;
};

// Copies the key into a QString and frees the newly allocated string GLib returned.
QString stringKey(GSettings *settings, const char *key)
{
    gchar *value = g_settings_get_string(settings, key);
    const QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

// The loop stops at the NULL terminator and also copes with a null array.
QStringList listedPaths(GSettings *list)
{
    gchar **paths = g_settings_get_strv(list, listKey);
    QStringList result;
    for (gchar **path = paths; path && *path; ++path)
        result << QString::fromUtf8(*path);
    g_strfreev(paths);
    return result;
}

// The UTF-8 arrays are kept in `bytes` so the pointers taken from them stay valid until the call.
// Taking constData of temporaries would leave the pointers dangling.
bool setListedPaths(GSettings *list, const QStringList &paths)
{
    QList<QByteArray> bytes;
    for (const QString &path : paths)
        bytes << path.toUtf8();
    QList<const gchar *> pointers;
    for (const QByteArray &path : bytes)
        pointers << path.constData();
    // g_settings_set_strv reads the array up to this terminator.
    pointers << nullptr;
    // The result is false when the key is not writable.
    return g_settings_set_strv(list, listKey, pointers.constData());
}

// A settings path GSettings accepts: starts and ends with '/', no "//".
bool validPath(const QString &path)
{
    // findIn skips listed paths that fail this check, because g_settings_new_with_path rejects
    // such paths. For example, "/a/b/" passes, while "/a//b/" and "/a/b" fail.
    return path.startsWith(QLatin1Char('/')) && path.endsWith(QLatin1Char('/'))
        && !path.contains(QLatin1String("//"));
}

// Where nothing would keep the settings (no dconf), writing them only pretends.
bool settingsAreKept()
{
    // g_settings_backend_get_default returns a new reference, which is dropped once the type name
    // has been read. GLib's in-memory backend has "Memory" in its type name.
    GSettingsBackend *backend = g_settings_backend_get_default();
    const bool memory = backend && QByteArray(G_OBJECT_TYPE_NAME(backend)).contains("Memory");
    if (backend)
        g_object_unref(backend);
    // Having no backend at all also counts as settings not being kept.
    return backend && !memory;
}

// Walks the listed paths in order and returns the first whose name equals entryName, together with
// its command and binding. Because only the name identifies the entry, an entry renamed in GNOME
// Settings is no longer found, and add would then create another one.
std::optional<Entry> findIn(GSettings *list)
{
    for (const QString &path : listedPaths(list)) {
        if (!validPath(path))
            continue;
        // Reading a key that was never set gives the schema's default value.
        Settings entry(g_settings_new_with_path(entrySchema, path.toUtf8().constData()));
        if (stringKey(entry.settings, "name") == QLatin1String(entryName))
            return Entry{path, stringKey(entry.settings, "command"), stringKey(entry.settings, "binding")};
    }
    return std::nullopt;
}

} // namespace

// The list schema holds the paths and the relocatable one holds each entry; both must be present.
bool available()
{
    return schemaInstalled(listSchema) && schemaInstalled(entrySchema);
}

// Returns none when the schemas are missing or when no listed path has the entry's name.
std::optional<Entry> find()
{
    if (!available())
        return std::nullopt;
    Settings list(g_settings_new(listSchema));
    return findIn(list.settings);
}

// Reuses the path of an existing entry, so a second call updates the entry rather than duplicating
// it. `error` must not be null, since every failure writes to it.
bool add(const QString &command, const QString &binding, QString *error)
{
    if (!available()) {
        *error = QStringLiteral("GNOME's keyboard shortcut settings are not installed here; bind the command in your "
                                "desktop's keyboard settings instead.");
        return false;
    }
    if (!settingsAreKept()) {
        *error = QStringLiteral("GNOME keeps no settings in this session (dconf is missing), so the shortcut would be "
                                "lost; install dconf-gsettings-backend, or bind the command in GNOME Settings.");
        return false;
    }
    Settings list(g_settings_new(listSchema));
    // The list is read once; it decides both the free path and whether the path still has to be
    // appended.
    QStringList paths = listedPaths(list.settings);
    QString path;
    if (const std::optional<Entry> existing = findIn(list.settings)) {
        path = existing->path;
    } else {
        // A free path of Tarnik's own; another program's entry is never reused.
        for (int n = 0; path.isEmpty(); ++n) {
            const QString candidate = QLatin1String(basePath) + QStringLiteral("tarnik")
                + (n ? QString::number(n) : QString()) + QLatin1Char('/');
            if (!paths.contains(candidate))
                path = candidate;
        }
    }
    Settings entry(g_settings_new_with_path(entrySchema, path.toUtf8().constData()));
    // The && chain stops at the first key that GSettings refuses, so `written` is true only when
    // all three keys were set.
    const bool written = g_settings_set_string(entry.settings, "name", entryName)
        && g_settings_set_string(entry.settings, "command", command.toUtf8().constData())
        && g_settings_set_string(entry.settings, "binding", binding.toUtf8().constData());
    // An existing entry's path is already listed, so only a new path is appended, and only after
    // its keys are in place.
    if (written && !paths.contains(path)) {
        paths << path;
        if (!setListedPaths(list.settings, paths)) {
            *error = QStringLiteral("GNOME did not take the new keyboard shortcut; add it in GNOME Settings instead.");
            return false;
        }
    }
    // g_settings_sync blocks until the writes made so far have reached the backend.
    g_settings_sync();
    // Sync runs before this check, so any keys that were written are flushed even when a later one
    // failed.
    if (!written) {
        *error = QStringLiteral("GNOME did not take the new keyboard shortcut; add it in GNOME Settings instead.");
        return false;
    }
    qCInfo(lcGnomeKeys, "added %s to GNOME's keyboard shortcuts at %s", qUtf8Printable(binding), qUtf8Printable(path));
    return true;
}

// Succeeds with nothing to do when the schemas are missing or no entry has the name. The path
// leaves the list first, and only then are its keys reset, so a failed unlisting leaves the entry
// whole.
bool remove(QString *error)
{
    if (!available())
        return true;
    Settings list(g_settings_new(listSchema));
    const std::optional<Entry> existing = findIn(list.settings);
    if (!existing)
        return true;
    QStringList paths = listedPaths(list.settings);
    // removeAll also drops any repeated listing of the same path.
    paths.removeAll(existing->path);
    if (!setListedPaths(list.settings, paths)) {
        *error = QStringLiteral("GNOME did not let Tarnik remove its keyboard shortcut; remove it in GNOME Settings.");
        return false;
    }
    Settings entry(g_settings_new_with_path(entrySchema, existing->path.toUtf8().constData()));
    // Resetting removes the stored values, so nothing remains under the path once it has left the
    // list.
    for (const char *key : {"name", "command", "binding"})
        g_settings_reset(entry.settings, key);
    g_settings_sync();
    return true;
}

// Changes only the command key of the found entry; the name and binding stay as they are. Returns
// false when the schemas are missing, no entry exists or the command already matches.
bool pointAt(const QString &command)
{
    if (!available())
        return false;
    Settings list(g_settings_new(listSchema));
    const std::optional<Entry> existing = findIn(list.settings);
    if (!existing || existing->command == command)
        return false;
    Settings entry(g_settings_new_with_path(entrySchema, existing->path.toUtf8().constData()));
    const bool written = g_settings_set_string(entry.settings, "command", command.toUtf8().constData());
    g_settings_sync();
    if (written)
        qCInfo(lcGnomeKeys, "pointed the GNOME keyboard shortcut at %s", qUtf8Printable(command));
    return written;
}

// Appends modifiers in the fixed order Control, Alt, Shift, Super, followed by the key name from
// the portal trigger. For example, Shift and Super with key k give "<Shift><Super>k". Returns none
// when portalTrigger has no name for the key.
std::optional<QString> accelerator(const Shortcut &shortcut)
{
    // The portal's trigger names the same keysym: CTRL+ALT+x.
    const std::optional<QString> trigger = portalTrigger(shortcut);
    if (!trigger)
        return std::nullopt;
    QString result;
    if (shortcut.modifiers & Shortcut::Control)
        result += QStringLiteral("<Control>");
    if (shortcut.modifiers & Shortcut::Alt)
        result += QStringLiteral("<Alt>");
    if (shortcut.modifiers & Shortcut::Shift)
        result += QStringLiteral("<Shift>");
    if (shortcut.modifiers & Shortcut::Super)
        result += QStringLiteral("<Super>");
    // section(-1) gives the text after the last '+', which is the keysym name without the portal's
    // modifier words.
    return result + trigger->section(QLatin1Char('+'), -1);
}

// Parses zero or more <Name> modifiers followed by one key name, after trimming whitespace.
// Modifier aliases collapse onto four flags, and any unknown modifier makes the whole result
// empty. For example, "<Primary><Shift>a" gives "Control-Shift-A", "<Alt>Page_Up" gives
// "Alt-Page_Up", and "<Hyper>x" gives an empty string.
QString keysName(const QString &binding)
{
    // Capture 1 holds the run of modifiers and capture 2 the key; a lone modifier or inner spaces
    // fail to match.
    static const QRegularExpression form(QStringLiteral("^((?:<[A-Za-z0-9]+>)*)([A-Za-z0-9_]+)$"));
    const QRegularExpressionMatch match = form.match(binding.trimmed());
    // "disabled" is how GNOME writes a key cleared in its settings.
    if (!match.hasMatch() || binding.trimmed() == QLatin1String("disabled"))
        return {};
    static const QRegularExpression modifier(QStringLiteral("<([A-Za-z0-9]+)>"));
    bool control = false, alt = false, shift = false, super = false;
    for (auto it = modifier.globalMatch(match.captured(1)); it.hasNext();) {
        const QString name = it.next().captured(1).toLower();
        if (name == QLatin1String("control") || name == QLatin1String("ctrl") || name == QLatin1String("primary"))
            control = true;
        else if (name == QLatin1String("alt") || name == QLatin1String("mod1"))
            alt = true;
        else if (name == QLatin1String("shift"))
            shift = true;
        else if (name == QLatin1String("super") || name == QLatin1String("meta") || name == QLatin1String("mod4"))
            super = true;
        else
            return {};
    }
    QString key = match.captured(2);
    // A one-character key is upper-cased (x becomes X), while a longer name only has its first
    // letter raised, so names like Page_Up keep their form.
    key = key.size() == 1 ? key.toUpper() : key.left(1).toUpper() + key.mid(1);
    // The output order is fixed and a repeated modifier appears once: "<Alt><Control><Alt>z" gives
    // "Control-Alt-Z".
    QStringList parts;
    if (control)
        parts << QStringLiteral("Control");
    if (alt)
        parts << QStringLiteral("Alt");
    if (shift)
        parts << QStringLiteral("Shift");
    if (super)
        parts << QStringLiteral("Super");
    parts << key;
    return parts.join(QLatin1Char('-'));
}

} // namespace GnomeKeybinding
