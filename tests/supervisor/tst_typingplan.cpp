// The typing plan: from a session's facts to the engine's driver order, the layout
// keys and the sentence the user reads, for the desktops and layouts people use.

#include "supervisor/typingplan.h"

#include <QTest>

using TypingPlan::Desktop;
using TypingPlan::Session;

// QFETCH and addColumn need both enum types registered with the meta-type system, so that rows can
// carry a Session and a Desktop in their columns.
Q_DECLARE_METATYPE(TypingPlan::Session)
Q_DECLARE_METATYPE(TypingPlan::Desktop)

class TypingPlanTest : public QObject {
    Q_OBJECT

private slots:
    // Each row is one set of facts and the plan expected from them; plan() below turns the columns
    // back into Facts and checks the driver order and the sentence against the row.
    void plan_data()
    {
        QTest::addColumn<Session>("session");
        QTest::addColumn<Desktop>("desktop");
        QTest::addColumn<QStringList>("installed");
        // "uinput" feeds uinputWritable and "ydotoold" feeds ydotooldRunning; the rows show dotool
        // dropped from the order when uinput is false, and ydotool dropped when its daemon is not
        // running.
        QTest::addColumn<bool>("uinput");
        QTest::addColumn<bool>("ydotoold");
        QTest::addColumn<QString>("layout");  // "layout" or "layout+variant"
        // "clipboard" feeds clipboardFallback; when it is false the fallback leaves the order,
        // which can then be empty, as in the two "no clipboard" rows.
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("sentence");

        // An empty list, for the rows where no driver is installed.
        const QStringList none;
        QTest::newRow("GNOME, nothing installed")
            << Session::Wayland << Desktop::Gnome << none << false << false << "de" << true
            << QStringList{"clipboard"} << "Nothing can type into other windows on GNOME here: install dotool or eitype.";
        QTest::newRow("GNOME, nothing installed, no clipboard")
            << Session::Wayland << Desktop::Gnome << none << true << false << "us" << false << QStringList{}
            << "Nothing can type into other windows on GNOME here: install dotool or eitype.";
        QTest::newRow("KDE, dotool, German")
            << Session::Wayland << Desktop::Kde << QStringList{"dotool"} << true << false << "de" << true
            << QStringList{"dotool", "clipboard"} << "Typing through dotool, German layout.";
        QTest::newRow("KDE, dotool without /dev/uinput")
            << Session::Wayland << Desktop::Kde << QStringList{"dotool"} << false << false << "de" << true
            << QStringList{"clipboard"}
            << "Nothing can type into other windows on KDE here: dotool cannot write to /dev/uinput; add yourself to "
               "the group that owns it (see \"Permissions on Linux\" in the README).";
        // The installed set has no order, so the order in the row is the plan's own choice: on
        // GNOME eitype comes before dotool, and wtype is left out though installed.
        QTest::newRow("GNOME, eitype before dotool")
            << Session::Wayland << Desktop::Gnome << QStringList{"dotool", "eitype", "wtype"} << true << false << "fr"
            << true << QStringList{"eitype", "dotool", "clipboard"} << "Typing through eitype, French layout.";
        QTest::newRow("sway, wtype")
            << Session::Wayland << Desktop::Wlroots << QStringList{"wtype"} << false << false << "us" << true
            << QStringList{"wtype", "clipboard"} << "Typing through wtype, US layout.";
        // On wlroots wtype leads and eitype is left out even when installed; ydotool stays, after
        // dotool, because ydotoold runs.
        QTest::newRow("sway, wtype first, no eitype")
            << Session::Wayland << Desktop::Wlroots << QStringList{"eitype", "dotool", "wtype", "ydotool"} << true
            << true << "ru" << true << QStringList{"wtype", "dotool", "ydotool", "clipboard"}
            << "Typing through wtype, Russian layout.";
        QTest::newRow("sway, nothing installed")
            << Session::Wayland << Desktop::Wlroots << none << true << false << "us" << true
            << QStringList{"clipboard"} << "Nothing can type into other windows on sway here: install wtype.";
        // On X11 the fallback entry is xclip rather than clipboard; with a non-US layout ydotool
        // still types, but the sentence warns and points to dotool.
        QTest::newRow("X11, ydotool only, French")
            << Session::X11 << Desktop::Other << QStringList{"ydotool"} << true << true << "fr" << true
            << QStringList{"ydotool", "xclip"}
            << "Typing through ydotool, which knows only the US layout, so some keys come out wrong on your French "
               "layout: install dotool.";
        QTest::newRow("X11, ydotool only, US")
            << Session::X11 << Desktop::Gnome << QStringList{"ydotool"} << true << true << "us" << true
            << QStringList{"ydotool", "xclip"} << "Typing through ydotool, US layout.";
        // "de+nodeadkeys" splits into layout de and variant nodeadkeys, and the variant shows in
        // the sentence as "German (nodeadkeys)".
        QTest::newRow("X11, dotool ahead of ydotool, German")
            << Session::X11 << Desktop::Kde << QStringList{"ydotool", "dotool", "wtype", "eitype"} << true << true
            << "de+nodeadkeys" << true << QStringList{"dotool", "ydotool", "xclip"}
            << "Typing through dotool, German (nodeadkeys) layout.";
        QTest::newRow("X11, ydotool without its daemon")
            << Session::X11 << Desktop::Other << QStringList{"ydotool"} << true << false << "us" << true
            << QStringList{"xclip"}
            << "Nothing can type into other windows on X11 here: ydotool's daemon does not run; start ydotoold.";
        QTest::newRow("X11, nothing installed, no clipboard")
            << Session::X11 << Desktop::Other << none << true << false << "us" << false << QStringList{}
            << "Nothing can type into other windows on X11 here: install dotool.";
        // With an empty layout the sentence names only the driver, with no layout part.
        QTest::newRow("other Wayland desktop, layout unknown")
            << Session::Wayland << Desktop::Other << QStringList{"wtype", "eitype"} << false << false << "" << true
            << QStringList{"wtype", "eitype", "clipboard"} << "Typing through wtype.";
        // Without a session only the fallback remains, even with dotool installed and uinput
        // writable.
        QTest::newRow("no session")
            << Session::None << Desktop::Other << QStringList{"dotool"} << true << false << "us" << true
            << QStringList{"clipboard"} << "Nothing can type into other windows here: no desktop session was found.";
    }

    void plan()
    {
        QFETCH(Session, session);
        QFETCH(Desktop, desktop);
        QFETCH(QStringList, installed);
        QFETCH(bool, uinput);
        QFETCH(bool, ydotoold);
        QFETCH(QString, layout);
        QFETCH(bool, clipboard);
        QFETCH(QStringList, order);
        QFETCH(QString, sentence);

        TypingPlan::Facts facts;
        facts.session = session;
        facts.desktop = desktop;
        // Building the set collapses duplicates and drops the list's order, so the order compared
        // below can only come from the plan.
        facts.installed = QSet<QString>(installed.begin(), installed.end());
        facts.uinputWritable = uinput;
        facts.ydotooldRunning = ydotoold;
        // section(0, 0) takes the text before the first '+' and section(1) the rest: "fr+bepo"
        // gives "fr" and "bepo", "de" gives "de" and an empty variant, and "" gives two empty
        // strings.
        facts.keyboard = {layout.section(QLatin1Char('+'), 0, 0), layout.section(QLatin1Char('+'), 1)};
        facts.clipboardFallback = clipboard;

        const TypingPlan::Plan plan = TypingPlan::plan(facts);
        QCOMPARE(plan.driverOrder, order);
        QCOMPARE(plan.sentence, sentence);
        // Both layout-aware drivers get the layout whatever is chosen: the keys say
        // what the keyboard is, not which driver types.
        QCOMPARE(plan.dotoolLayout, facts.keyboard.layout);
        QCOMPARE(plan.dotoolVariant, facts.keyboard.variant);
        QCOMPARE(plan.eitypeLayout, facts.keyboard.layout);
        // clipboardOnly() must hold exactly when the order is empty or its first entry is one
        // isClipboard recognizes, so it is false for every row that leads with a real driver.
        QCOMPARE(plan.clipboardOnly(), order.isEmpty() || TypingPlan::isClipboard(order.first()));
    }

    // outputLines turns a plan into the configuration lines the engine reads; the rows compare
    // them one for one, in order.
    void outputLines_data()
    {
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("typing, German without a variant")
            << false << "de"
            << QStringList{"mode = \"type\"", "driver_order = [\"dotool\", \"clipboard\"]",
                           "dotool_xkb_layout = \"de\"", "eitype_xkb_layout = \"de\""};
        // Paste mode adds paste_keys and restore_clipboard at the end, and a variant adds
        // dotool_xkb_variant right after dotool_xkb_layout; eitype gets no variant line.
        QTest::newRow("pasting keeps the clipboard")
            << true << "fr+bepo"
            << QStringList{"mode = \"paste\"",          "driver_order = [\"dotool\", \"clipboard\"]",
                           "dotool_xkb_layout = \"fr\"", "dotool_xkb_variant = \"bepo\"",
                           "eitype_xkb_layout = \"fr\"", "paste_keys = \"ctrl+v\"",
                           "restore_clipboard = true"};
        // With the layout unknown no layout key is written at all, rather than one with an empty
        // value.
        QTest::newRow("layout unknown: no layout keys")
            << false << "" << QStringList{"mode = \"type\"", "driver_order = [\"dotool\", \"clipboard\"]"};
    }

    // The facts are fixed to KDE on Wayland with dotool and a writable uinput, so the order is
    // dotool then clipboard in every row, and only the mode and the layout keys vary.
    void outputLines()
    {
        QFETCH(bool, paste);
        QFETCH(QString, layout);
        QFETCH(QStringList, lines);
        TypingPlan::Facts facts;
        facts.session = Session::Wayland;
        facts.desktop = Desktop::Kde;
        facts.installed = {QStringLiteral("dotool")};
        facts.uinputWritable = true;
        facts.keyboard = {layout.section(QLatin1Char('+'), 0, 0), layout.section(QLatin1Char('+'), 1)};
        // paste switches both the mode line and the first word of the sentence, from Typing to
        // Pasting.
        facts.paste = paste;
        const TypingPlan::Plan plan = TypingPlan::plan(facts);
        QCOMPARE(TypingPlan::outputLines(plan), lines);
        QVERIFY(plan.sentence.startsWith(paste ? QStringLiteral("Pasting through dotool")
                                               : QStringLiteral("Typing through dotool")));
    }
};

// Runs the slots without a GUI application; the .moc include supplies the meta-object code for a
// Q_OBJECT class declared in this .cpp.
QTEST_GUILESS_MAIN(TypingPlanTest)
#include "tst_typingplan.moc"
