// Tarnik's entry among GNOME's custom keyboard shortcuts, written through GSettings
// into a keyfile store of the test's own: appended without touching the user's
// other entries, found again by its name, pointed at a moved tarnik, removed alone;
// and the accelerators GNOME reads and Tarnik shows.

#include "platform/gui/gnomekeybinding.h"

#include <QTemporaryDir>
#include <QTest>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace {

// The list schema keeps one string array, "custom-keybindings", naming the path of every custom
// entry; the entry schema has no fixed path and is opened at each of those paths with
// g_settings_new_with_path.
constexpr char listSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
constexpr char entrySchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
// Every entry path is built on this prefix and ends in a slash, as GSettings wants of a path; the
// broken-path test breaks exactly these forms.
const QString base = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");

// Reads the list in stored order, so the comparisons below also check that Tarnik's path is
// appended after the user's and not put in front.
QStringList listed()
{
    GSettings *list = g_settings_new(listSchema);
    gchar **paths = g_settings_get_strv(list, "custom-keybindings");
    QStringList result;
    // The array ends at a NULL element; a NULL array gives an empty list.
    for (gchar **path = paths; path && *path; ++path)
        result << QString::fromUtf8(*path);
    g_strfreev(paths);
    g_object_unref(list);
    return result;
}

// Replaces the whole list; init calls it with an empty list to start each test with nothing
// listed.
void setListed(const QStringList &paths)
{
    GSettings *list = g_settings_new(listSchema);
    // bytes owns the UTF-8 copies that pointers only borrows, so it must stay alive until
    // g_settings_set_strv has returned.
    QList<QByteArray> bytes;
    QList<const gchar *> pointers;
    for (const QString &path : paths)
        bytes << path.toUtf8();
    for (const QByteArray &path : bytes)
        pointers << path.constData();
    // GLib's string arrays end with a NULL pointer; for an empty list this NULL alone is the
    // array.
    pointers << nullptr;
    g_settings_set_strv(list, "custom-keybindings", pointers.constData());
    g_object_unref(list);
}

// name, command and binding of the entry at `path`.
QStringList entryAt(const QString &path)
{
    // Fields come back in the order name, command, binding, the same order as m_terminal, so the
    // two compare directly.
    GSettings *entry = g_settings_new_with_path(entrySchema, path.toUtf8().constData());
    QStringList result;
    for (const char *key : {"name", "command", "binding"}) {
        gchar *value = g_settings_get_string(entry, key);
        result << QString::fromUtf8(value);
        g_free(value);
    }
    g_object_unref(entry);
    return result;
}

// fields.value() gives an empty string for a missing index, so a shorter list writes empty fields.
void writeEntry(const QString &path, const QStringList &fields)
{
    GSettings *entry = g_settings_new_with_path(entrySchema, path.toUtf8().constData());
    g_settings_set_string(entry, "name", fields.value(0).toUtf8().constData());
    g_settings_set_string(entry, "command", fields.value(1).toUtf8().constData());
    g_settings_set_string(entry, "binding", fields.value(2).toUtf8().constData());
    g_object_unref(entry);
}

} // namespace

// init clears only the list; values written at entry paths by an earlier test stay in the store
// for the rest of the run.
class TestGnomeKeybinding final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Before GSettings picks its store, once per process.
        qputenv("GSETTINGS_BACKEND", "keyfile");
        // The keyfile backend keeps its file under the config directory, so every read and write
        // in this run goes to m_dir and never to the user's settings.
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
        // Without the schemas, the g_settings_new calls in the helpers could not open the list at
        // all, so every test is skipped.
        if (!GnomeKeybinding::available())
            QSKIP("needs GNOME's media-keys schemas (Debian package gnome-settings-daemon-common; scripts/setup "
                  "installs it)");
    }

    void init()
    {
        setListed({});
        // Stands in for an entry the user made; each test checks that Tarnik leaves it alone.
        m_terminal = {QStringLiteral("Terminal"), QStringLiteral("gnome-terminal"), QStringLiteral("<Super>t")};
    }

    void addKeepsTheUsersEntries()
    {
        const QString own = base + QStringLiteral("custom0/");
        writeEntry(own, m_terminal);
        setListed({own});

        QString error;
        // On failure add fills error, and QVERIFY2 prints it.
        QVERIFY2(GnomeKeybinding::add("/opt/tarnik/bin/tarnik --toggle", "<Control><Alt>x", &error), qPrintable(error));
        const QString ours = base + QStringLiteral("tarnik/");
        QCOMPARE(listed(), QStringList({own, ours}));
        // Whatever command is passed, the name written is always "Tarnik dictation".
        QCOMPARE(entryAt(ours), QStringList({"Tarnik dictation", "/opt/tarnik/bin/tarnik --toggle", "<Control><Alt>x"}));
        QCOMPARE(entryAt(own), m_terminal);

        const std::optional<GnomeKeybinding::Entry> found = GnomeKeybinding::find();
        QVERIFY(found);
        QCOMPARE(found->path, ours);
        QCOMPARE(found->binding, "<Control><Alt>x");

        // Added again: the same entry takes the new keys, nothing is appended.
        QVERIFY(GnomeKeybinding::add("/opt/tarnik/bin/tarnik --toggle", "<Super>d", &error));
        QCOMPARE(listed(), QStringList({own, ours}));
        // Only the binding field, index 2, is checked here; the command is the same as before.
        QCOMPARE(entryAt(ours).value(2), "<Super>d");

        // Removed: only Tarnik's entry goes.
        QVERIFY(GnomeKeybinding::remove(&error));
        QCOMPARE(listed(), QStringList{own});
        QCOMPARE(entryAt(own), m_terminal);
        // Once the entry is no longer listed, find returns nothing.
        QVERIFY(!GnomeKeybinding::find());
        // Nothing left to remove is no failure.
        QVERIFY(GnomeKeybinding::remove(&error));
    }

    // Another program's entry at the path Tarnik would take is never reused.
    void anotherEntryAtTarniksPathStays()
    {
        const QString taken = base + QStringLiteral("tarnik/");
        writeEntry(taken, m_terminal);
        setListed({taken});
        QString error;
        QVERIFY(GnomeKeybinding::add("tarnik --toggle", "<Control><Alt>x", &error));
        // tarnik/ already holds another program's entry, so the next path, tarnik1/, is taken and
        // appended; the old path stays first in the list.
        QCOMPARE(listed(), QStringList({taken, base + QStringLiteral("tarnik1/")}));
        QCOMPARE(entryAt(taken), m_terminal);
    }

    // A tarnik that moved: its entry runs the new one from the next start on.
    void movedTarnikIsFollowed()
    {
        QString error;
        QVERIFY(GnomeKeybinding::add("/old/tarnik --toggle", "<Control><Alt>x", &error));
        // pointAt returns true only when it changed a command: it is false when the command is
        // already the new one and false when no entry exists.
        QVERIFY(GnomeKeybinding::pointAt("/new/tarnik --toggle"));
        // find() is dereferenced without a check because the add above succeeded.
        QCOMPARE(GnomeKeybinding::find()->command, "/new/tarnik --toggle");
        QVERIFY(!GnomeKeybinding::pointAt("/new/tarnik --toggle"));
        QVERIFY(GnomeKeybinding::remove(&error));
        QVERIFY(!GnomeKeybinding::pointAt("/new/tarnik --toggle"));
    }

    // A list naming paths GSettings would refuse (a hand-edited store) is read past.
    void brokenPathsInTheListAreSkipped()
    {
        // Neither entry starts with a slash and ends with one without an empty segment in between:
        // "not-a-path" has no slashes, and "x//y/" has an empty segment.
        setListed({QStringLiteral("not-a-path"), base + QStringLiteral("x//y/")});
        QVERIFY(!GnomeKeybinding::find());
        QString error;
        QVERIFY(GnomeKeybinding::add("tarnik --toggle", "<Control><Alt>x", &error));
        QVERIFY(GnomeKeybinding::find());
    }

    void accelerators_data()
    {
        QTest::addColumn<Shortcut>("shortcut");
        QTest::addColumn<QString>("accelerator");
        QTest::addColumn<QString>("name");
        // The accelerator lists modifiers as Control, Alt, Shift, Super whatever order the flags
        // are given in, and writes the key in lower case ("space"); keysName joins them with '-'
        // and capitalizes the key.
        QTest::newRow("default") << Shortcut::defaultShortcut() << "<Control><Alt>x" << "Control-Alt-X";
        QTest::newRow("every modifier")
            << Shortcut{49, Shortcut::Super | Shortcut::Shift | Shortcut::Control | Shortcut::Alt, "Space"}
            << "<Control><Alt><Shift><Super>space" << "Control-Alt-Shift-Super-Space";
        QTest::newRow("function key") << Shortcut{96, 0, "F5"} << "F5" << "F5";
    }
    void accelerators()
    {
        QFETCH(Shortcut, shortcut);
        QFETCH(QString, accelerator);
        QFETCH(QString, name);
        QCOMPARE(GnomeKeybinding::accelerator(shortcut), std::optional<QString>(accelerator));
        // The accelerator is read back, so each row is also a round trip.
        QCOMPARE(GnomeKeybinding::keysName(accelerator), name);
    }

    // Keys set in GNOME Settings, in the forms it writes.
    void keysNames_data()
    {
        QTest::addColumn<QString>("binding");
        QTest::addColumn<QString>("name");
        // GNOME's <Primary> and <Ctrl> are both shown as Control, and the letter is upper-cased:
        // "<Primary><Alt>d" becomes "Control-Alt-D".
        QTest::newRow("Primary is Control") << "<Primary><Alt>d" << "Control-Alt-D";
        QTest::newRow("Ctrl") << "<Ctrl>F9" << "Control-F9";
        QTest::newRow("Super") << "<Super>Return" << "Super-Return";
        QTest::newRow("cleared") << "" << "";
        // Anything that is not a key with known modifiers, including GNOME's "disabled", gives an
        // empty name.
        QTest::newRow("disabled") << "disabled" << "";
        QTest::newRow("unknown modifier") << "<Hyper>x" << "";
        QTest::newRow("not an accelerator") << "<Control>" << "";
    }
    void keysNames()
    {
        QFETCH(QString, binding);
        QFETCH(QString, name);
        QCOMPARE(GnomeKeybinding::keysName(binding), name);
    }

private:
    // Created with the test object and kept for the whole run; the keyfile store lives inside it.
    QTemporaryDir m_dir;
    QStringList m_terminal;
};

// A QCoreApplication is enough, since GSettings and GIO need no GUI here.
QTEST_GUILESS_MAIN(TestGnomeKeybinding)
#include "tst_gnomekeybinding.moc"
