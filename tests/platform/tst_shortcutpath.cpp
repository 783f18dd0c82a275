// Which way the dictation shortcut takes on a desktop, and what the user is told:
// one row per desktop and answer the chooser can meet.

#include "platform/shortcutpath.h"

#include <QTest>

// Checks, row by row, which path chooseShortcutPath picks from a set of ShortcutFacts, the name
// shortcutPathName gives that path, and a fragment the sentence from shortcutPathAdvice must
// contain. The local facts helper builds each row, and choice then calls the three functions in
// turn, because the advice depends on both the path and the facts. A second table checks how
// desktopFromCurrentDesktop maps desktop name strings to Desktop values. The metatype declarations
// let ShortcutFacts and ShortcutPath sit in QTest data columns.
Q_DECLARE_METATYPE(ShortcutPath)
Q_DECLARE_METATYPE(ShortcutFacts)

namespace {

using Desktop = ShortcutFacts::Desktop;
using Answer = ShortcutFacts::PortalAnswer;

// Builds one row's facts from positional values, with gnomeShell 0 and gnomeEntry false as
// defaults; fields not set here, such as x11Grab, keep ShortcutFacts' own initial values.
ShortcutFacts facts(Desktop desktop, int portal, Answer answer, bool kglobalaccel, bool gnomeSchema,
                    int gnomeShell = 0, bool gnomeEntry = false)
{
    ShortcutFacts made;
    made.desktop = desktop;
    made.portalVersion = portal;
    made.portalAnswer = answer;
    made.kglobalaccel = kglobalaccel;
    made.gnomeSchema = gnomeSchema;
    made.gnomeShellVersion = gnomeShell;
    made.gnomeEntry = gnomeEntry;
    return made;
}

} // namespace

class TestShortcutPath final : public QObject {
    Q_OBJECT

private slots:
    void choice_data()
    {
        QTest::addColumn<ShortcutFacts>("facts");
        QTest::addColumn<ShortcutPath>("path");
        QTest::addColumn<QString>("name");
        // A part of the sentence the user reads (empty: no sentence at all).
        QTest::addColumn<QString>("advice");

        // This row starts from full Plasma portal facts and adds only x11Grab, so it shows that
        // X11Grab outranks the portal and kglobalaccel; its empty advice column requires an empty
        // sentence.
        ShortcutFacts x11 = facts(Desktop::Kde, 1, Answer::NotAsked, true, false);
        x11.x11Grab = true;
        QTest::newRow("an X11 session grabs, whatever else is there") << x11 << ShortcutPath::X11Grab << "X11 grab" << "";

        QTest::newRow("Plasma 5.27 with its portal, before asking")
            << facts(Desktop::Kde, 1, Answer::NotAsked, true, false) << ShortcutPath::Portal << "GlobalShortcuts portal"
            << "confirm the keys";
        QTest::newRow("Plasma whose portal bound it")
            << facts(Desktop::Kde, 1, Answer::Bound, true, false) << ShortcutPath::Portal << "GlobalShortcuts portal"
            << "confirm the keys";
        // Only a portal answer of Nothing drops Plasma to KDE global shortcuts; NotAsked and Bound
        // both keep the portal.
        QTest::newRow("Plasma whose portal bound nothing")
            << facts(Desktop::Kde, 1, Answer::Nothing, true, false) << ShortcutPath::KdeGlobalShortcuts
            << "KDE global shortcuts" << "System Settings";
        QTest::newRow("Plasma without a portal")
            << facts(Desktop::Kde, 0, Answer::NotAsked, true, false) << ShortcutPath::KdeGlobalShortcuts
            << "KDE global shortcuts" << "System Settings";
        // With Desktop::Other and kglobalaccel present, the KDE path is still expected, so
        // kglobalaccel alone is enough.
        QTest::newRow("KWin outside Plasma's desktop name")
            << facts(Desktop::Other, 0, Answer::NotAsked, true, false) << ShortcutPath::KdeGlobalShortcuts
            << "KDE global shortcuts" << "System Settings";

        // Whether the entry was already added changes the advice: without it the sentence names
        // the add action, with it the sentence contains "presses only".
        QTest::newRow("GNOME 43 without a portal, entry not added")
            << facts(Desktop::Gnome, 0, Answer::NotAsked, false, true, 43) << ShortcutPath::GnomeKeybinding
            << "GNOME keyboard shortcut" << "\"Add to GNOME keyboard shortcuts\"";
        QTest::newRow("GNOME 43, entry added")
            << facts(Desktop::Gnome, 0, Answer::NotAsked, false, true, 43, true) << ShortcutPath::GnomeKeybinding
            << "GNOME keyboard shortcut" << "presses only";
        // GNOME 43 with portal version 1 gets the keybinding, while 48 and the unknown version 0
        // get Portal, so version 0 is not treated as an old GNOME.
        QTest::newRow("GNOME 43 with KDE's portal backend: not worth asking")
            << facts(Desktop::Gnome, 1, Answer::NotAsked, false, true, 43) << ShortcutPath::GnomeKeybinding
            << "GNOME keyboard shortcut" << "Add to GNOME";
        // A running kglobalaccel does not pull a GNOME desktop away from the GNOME keybinding.
        QTest::newRow("GNOME with KDE's service running beside it")
            << facts(Desktop::Gnome, 0, Answer::NotAsked, true, true, 45) << ShortcutPath::GnomeKeybinding
            << "GNOME keyboard shortcut" << "Add to GNOME";
        QTest::newRow("GNOME 48 with its own portal")
            << facts(Desktop::Gnome, 1, Answer::NotAsked, false, true, 48) << ShortcutPath::Portal
            << "GlobalShortcuts portal" << "confirm";
        QTest::newRow("GNOME 48 whose portal bound nothing")
            << facts(Desktop::Gnome, 1, Answer::Nothing, false, true, 48) << ShortcutPath::GnomeKeybinding
            << "GNOME keyboard shortcut" << "Add to GNOME";
        QTest::newRow("GNOME of unknown version with a portal: asked")
            << facts(Desktop::Gnome, 1, Answer::NotAsked, false, true, 0) << ShortcutPath::Portal
            << "GlobalShortcuts portal" << "confirm";
        // Without gnomeSchema, GNOME has no path at all, and the advice names
        // gnome-settings-daemon.
        QTest::newRow("GNOME without its settings daemon's schemas")
            << facts(Desktop::Gnome, 0, Answer::NotAsked, false, false, 43) << ShortcutPath::None
            << "bind tarnik --toggle yourself" << "With gnome-settings-daemon installed";

        // The portal-less sway row expects a bindsym line built from the keys and command that
        // choice passes; the other wlroots row expects only generic wording.
        QTest::newRow("sway without a portal")
            << facts(Desktop::Wlroots, 0, Answer::NotAsked, false, false) << ShortcutPath::None
            << "bind tarnik --toggle yourself" << "bindsym Control+Mod1+x exec /opt/tarnik --toggle";
        QTest::newRow("sway with KDE's portal backend that bound nothing")
            << facts(Desktop::Wlroots, 1, Answer::Nothing, false, false) << ShortcutPath::None
            << "bind tarnik --toggle yourself" << "bind a key to /opt/tarnik --toggle";
        QTest::newRow("an unknown desktop with GNOME's schemas: no GNOME daemon to run them")
            << facts(Desktop::Other, 0, Answer::NotAsked, false, true) << ShortcutPath::None
            << "bind tarnik --toggle yourself" << "keyboard settings";
    }

    // Names and advice use the expected path, not the chosen one. The fixed keys and command here
    // are what the sway row's bindsym fragment relies on, and qPrintable(sentence) puts the actual
    // sentence into any failure message.
    void choice()
    {
        QFETCH(ShortcutFacts, facts);
        QFETCH(ShortcutPath, path);
        QFETCH(QString, name);
        QFETCH(QString, advice);

        QCOMPARE(chooseShortcutPath(facts), path);
        QCOMPARE(shortcutPathName(path), name);
        const QString sentence = shortcutPathAdvice(path, facts, QStringLiteral("Control-Alt-X"),
                                                    QStringLiteral("/opt/tarnik --toggle"));
        if (advice.isEmpty()) {
            QVERIFY2(sentence.isEmpty(), qPrintable(sentence));
        } else {
            QVERIFY2(sentence.contains(advice), qPrintable(sentence));
            // Whole sentences.
            QVERIFY2(sentence.endsWith(QLatin1Char('.')), qPrintable(sentence));
        }
    }

    // The desktop column is an int so Desktop needs no metatype. The rows show that a
    // colon-separated value matches GNOME by one entry, that an empty value gives Other, and that
    // GNOME-Flashback is not GNOME.
    void desktopNames_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("desktop");
        QTest::newRow("GNOME") << "GNOME" << int(Desktop::Gnome);
        QTest::newRow("Ubuntu's GNOME") << "ubuntu:GNOME" << int(Desktop::Gnome);
        QTest::newRow("KDE") << "KDE" << int(Desktop::Kde);
        QTest::newRow("sway") << "sway" << int(Desktop::Wlroots);
        QTest::newRow("Hyprland") << "Hyprland" << int(Desktop::Wlroots);
        QTest::newRow("XFCE") << "XFCE" << int(Desktop::Other);
        QTest::newRow("unset") << "" << int(Desktop::Other);
        QTest::newRow("GNOME-Flashback is not GNOME Shell")
            << "GNOME-Flashback" << int(Desktop::Other);
    }
    void desktopNames()
    {
        QFETCH(QString, value);
        QFETCH(int, desktop);
        QCOMPARE(int(desktopFromCurrentDesktop(value)), desktop);
    }
};

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TestShortcutPath)
#include "tst_shortcutpath.moc"
