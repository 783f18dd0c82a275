// The keyboard layout as each desktop tells it, read from the texts its tools print
// or its files hold; and where the typing drivers are.

#include "platform/keyboardlayout.h"
#include "platform/typingdrivers.h"
#include "platform/typingfacts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace KeyboardLayoutReader;

// Makes KeyboardLayout usable as a QTest data column and with QFETCH.
Q_DECLARE_METATYPE(KeyboardLayout)

namespace {

// The variant defaults to empty, matching what a reader returns when a layout has no variant.
KeyboardLayout layout(const QString &name, const QString &variant = {})
{
    return {name, variant};
}

// A cut of the rules' XML with its real shape: models first, layouts with their
// variants, then option groups.
const QByteArray kRules = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<xkbConfigRegistry version="1.1">
  <modelList><model><configItem><name>pc105</name><description>Generic 105-key PC</description></configItem></model></modelList>
  <layoutList>
    <layout>
      <configItem><name>us</name><shortDescription>en</shortDescription><description>English (US)</description></configItem>
      <variantList>
        <variant><configItem><name>dvorak</name><description>English (Dvorak)</description></configItem></variant>
      </variantList>
    </layout>
    <layout>
      <configItem><name>de</name><shortDescription>de</shortDescription><description>German</description>
        <languageList><iso639Id>ger</iso639Id></languageList></configItem>
      <variantList>
        <variant><configItem><name>nodeadkeys</name><description>German (no dead keys)</description></configItem></variant>
      </variantList>
    </layout>
  </layoutList>
  <optionList>
    <group allowMultipleSelection="true"><configItem><name>grp</name><description>Switching to another layout</description></configItem>
      <option><configItem><name>grp:alt_shift_toggle</name><description>Alt+Shift</description></configItem></option>
    </group>
  </optionList>
</xkbConfigRegistry>
)xml";

} // namespace

class TestKeyboardLayout final : public QObject {
    Q_OBJECT

private slots:
    // Every reader's input goes into one table; the row's source column chooses the reader in
    // readers().
    void readers_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        // Empty in every row except the GNOME rows.
        QTest::addColumn<QString>("extra");  // GNOME's sources beside mru-sources
        QTest::addColumn<KeyboardLayout>("expected");

        // The third quoted field lists layouts and the fourth lists variants, both
        // comma-separated; the first of each is taken, so "de,us" with "nodeadkeys," gives de with
        // nodeadkeys.
        QTest::newRow("X11 rule names, two layouts")
            << "xprop" << "_XKB_RULES_NAMES(STRING) = \"evdev\", \"pc105\", \"de,us\", \"nodeadkeys,\", \"grp:alt_shift_toggle\"\n"
            << "" << layout("de", "nodeadkeys");
        // An empty variant field gives an empty variant.
        QTest::newRow("X11 rule names, no variant")
            << "xprop" << "_XKB_RULES_NAMES(STRING) = \"evdev\", \"pc105\", \"fr\", \"\", \"\"\n" << "" << layout("fr");
        // When the property is missing, the result is the empty layout, not an error.
        QTest::newRow("X11 property missing")
            << "xprop" << "_XKB_RULES_NAMES:  not found.\n" << "" << KeyboardLayout{};
        QTest::newRow("setxkbmap")
            << "setxkbmap" << "rules:      evdev\nmodel:      pc105\nlayout:     ch\nvariant:    fr\n" << ""
            << layout("ch", "fr");
        // text holds the most-recently-used sources and extra holds the configured sources; the
        // first MRU entry wins even though the configured list starts with de, and "fr+bepo"
        // splits at '+' into layout fr, variant bepo.
        QTest::newRow("GNOME, most recently used first")
            << "gnome" << "[('xkb', 'fr+bepo'), ('xkb', 'de')]" << "[('xkb', 'de'), ('xkb', 'fr+bepo')]"
            << layout("fr", "bepo");
        // "@a(ss) []" is the GVariant text form of an empty list of string pairs, so with no MRU
        // the configured sources are used; the ibus entry is passed over and the first xkb entry,
        // ru, is taken.
        QTest::newRow("GNOME, no mru: first source, input methods skipped")
            << "gnome" << "@a(ss) []" << "[('ibus', 'anthy'), ('xkb', 'ru')]" << layout("ru");
        QTest::newRow("GNOME, nothing set") << "gnome" << "@a(ss) []" << "@a(ss) []" << KeyboardLayout{};
        // As with xprop, the first entries of LayoutList and VariantList are paired.
        QTest::newRow("KDE kxkbrc")
            << "kde" << "[$Version]\nupdate_info=kxkb.upd\n\n[Layout]\nDisplayNames=,\nLayoutList=de,us\nUse=true\nVariantList=nodeadkeys,\n"
            << "" << layout("de", "nodeadkeys");
        // Use=false makes the reading empty even though a layout is listed.
        QTest::newRow("KDE kxkbrc not in use")
            << "kde" << "[Layout]\nLayoutList=de\nUse=false\n" << "" << KeyboardLayout{};
        QTest::newRow("localectl")
            << "localectl" << "   System Locale: LANG=de_DE.UTF-8\n       VC Keymap: de\n      X11 Layout: de\n       X11 Model: pc105\n     X11 Variant: nodeadkeys\n"
            << "" << layout("de", "nodeadkeys");
        // "(unset)" counts as no layout, not as a layout called "(unset)".
        QTest::newRow("localectl without X11 layout")
            << "localectl" << "   System Locale: LANG=C.UTF-8\n       VC Keymap: (unset)\n      X11 Layout: (unset)\n" << ""
            << KeyboardLayout{};
        // The layout field decodes to de" x, with a quote and a space in it; the whole reading is
        // refused, so the result is empty rather than the leading de.
        QTest::newRow("a name that is no XKB name is refused")
            << "xprop" << "_XKB_RULES_NAMES(STRING) = \"evdev\", \"pc105\", \"de\\\" x\", \"\", \"\"\n" << ""
            << KeyboardLayout{};
        // The first input is a keyboard with no layout names; the second one's active layout name
        // is looked up in the descriptions taken from kRules, where "German (no dead keys)" is de
        // with nodeadkeys.
        QTest::newRow("sway, active layout by its description")
            << "sway"
            << R"json([{"identifier":"0:0:wlr_virtual","type":"keyboard"},{"identifier":"1:1:kbd","type":"keyboard",
                  "xkb_layout_names":["English (US)","German (no dead keys)"],"xkb_active_layout_index":1,
                  "xkb_active_layout_name":"German (no dead keys)"}])json"
            << "" << layout("de", "nodeadkeys");
        // A description that the rules do not list gives the empty layout.
        QTest::newRow("sway, unknown description")
            << "sway" << R"([{"type":"keyboard","xkb_active_layout_name":"Klingon"}])" << "" << KeyboardLayout{};
    }

    // Any source not named above falls through to the sway reader.
    void readers()
    {
        QFETCH(QString, source);
        QFETCH(QString, text);
        QFETCH(QString, extra);
        QFETCH(KeyboardLayout, expected);
        KeyboardLayout found;
        if (source == QLatin1String("xprop"))
            found = fromXkbRulesNames(text);
        else if (source == QLatin1String("setxkbmap"))
            found = fromSetxkbmapQuery(text);
        else if (source == QLatin1String("gnome"))
            found = fromGnomeSources(text, extra);
        else if (source == QLatin1String("kde"))
            found = fromKxkbrc(text);
        else if (source == QLatin1String("localectl"))
            found = fromLocalectl(text);
        else
            found = fromSwayInputs(text.toUtf8(), descriptions(kRules));
        // Comparing the two fields one at a time makes a failure show which of them differs.
        QCOMPARE(found.layout, expected.layout);
        QCOMPARE(found.variant, expected.variant);
    }

    void descriptionsLeaveOptionsOut()
    {
        // Maps each description to its layout: a layout's own description gets an empty variant,
        // and a variant's description gets its parent layout's name plus the variant.
        const QHash<QString, KeyboardLayout> names = descriptions(kRules);
        QCOMPARE(names.value(QStringLiteral("German")), layout("de"));
        QCOMPARE(names.value(QStringLiteral("English (Dvorak)")), layout("us", "dvorak"));
        // Neither option-group descriptions nor model descriptions become keys.
        QVERIFY(!names.contains(QStringLiteral("Switching to another layout")));
        QVERIFY(!names.contains(QStringLiteral("Generic 105-key PC")));
    }

    // The system's own rules, where installed: the descriptions sway reports.
    void systemDescriptions()
    {
        QFile rules(QStringLiteral("/usr/share/X11/xkb/rules/evdev.xml"));
        if (!rules.open(QIODevice::ReadOnly))
            QSKIP("no XKB rules installed");
        // These descriptions come from the installed rules rather than from kRules, so the lookup
        // sway's names depend on is checked against real data.
        const QHash<QString, KeyboardLayout> names = descriptions(rules.readAll());
        QCOMPARE(names.value(QStringLiteral("German")), layout("de"));
        QCOMPARE(names.value(QStringLiteral("English (US)")), layout("us"));
        QCOMPARE(names.value(QStringLiteral("French")), layout("fr"));
        QCOMPARE(names.value(QStringLiteral("German (no dead keys)")), layout("de", "nodeadkeys"));
    }

    void desktop_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("swaysock");
        // Stored as int, so the Desktop enum needs no metatype for the table.
        QTest::addColumn<int>("desktop");
        QTest::newRow("GNOME") << "GNOME" << "" << int(TypingPlan::Desktop::Gnome);
        // XDG_CURRENT_DESKTOP may hold a colon-separated list; GNOME is still found when it is not
        // the first entry.
        QTest::newRow("Ubuntu's GNOME") << "ubuntu:GNOME" << "" << int(TypingPlan::Desktop::Gnome);
        QTest::newRow("KDE") << "KDE" << "" << int(TypingPlan::Desktop::Kde);
        QTest::newRow("sway") << "sway" << "" << int(TypingPlan::Desktop::Wlroots);
        // With no XDG_CURRENT_DESKTOP at all, a set SWAYSOCK alone marks sway.
        QTest::newRow("sway by its socket") << "" << "/run/user/1000/sway-ipc.sock" << int(TypingPlan::Desktop::Wlroots);
        QTest::newRow("XFCE") << "XFCE" << "" << int(TypingPlan::Desktop::Other);
    }

    void desktop()
    {
        QFETCH(QString, current);
        QFETCH(QString, swaysock);
        QFETCH(int, desktop);
        // Built empty rather than from the system, so only the variables a row names exist; an
        // empty string in the data means the variable is left out.
        QProcessEnvironment environment;
        if (!current.isEmpty())
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), current);
        if (!swaysock.isEmpty())
            environment.insert(QStringLiteral("SWAYSOCK"), swaysock);
        QCOMPARE(int(TypingFacts::desktop(environment)), desktop);
    }

    // Drivers on PATH (absolute entries only, executables only), and a daemon found
    // by its short name.
    void drivers()
    {
        // One temporary root serves both as a PATH directory and as a pretend /proc.
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        QDir(root.path()).mkpath(QStringLiteral("proc/42"));
        // proc/self has no comm file, so a scan must get past entries that lack one.
        QDir(root.path()).mkpath(QStringLiteral("proc/self"));
        // A failing QVERIFY inside the lambda records the failure and returns from the lambda
        // only, not from drivers().
        auto make = [&](const QString &path, const QByteArray &bytes, bool executable) {
            QFile file(root.filePath(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            if (executable)
                file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        make(QStringLiteral("bin/dotool"), "#!/bin/sh\n", true);
        // wtype is on PATH but not executable, so it must not count as installed.
        make(QStringLiteral("bin/wtype"), "not executable", false);
        // Written with a trailing newline, as the kernel writes comm.
        make(QStringLiteral("proc/42/comm"), "ydotoold\n", false);
        QProcessEnvironment environment;
        // The relative "bin" entry comes first and points at nothing under test; only the absolute
        // entry should be searched, and it yields dotool.
        environment.insert(QStringLiteral("PATH"), QStringLiteral("bin:") + root.filePath(QStringLiteral("bin")));
        QCOMPARE(TypingDrivers::installed(environment), QSet<QString>{QStringLiteral("dotool")});
        QCOMPARE(TypingDrivers::find(QStringLiteral("dotool"), environment), root.filePath(QStringLiteral("bin/dotool")));
        // Names are matched whole: "ydotoold" is found, while "dotoold", which is only its tail,
        // is not.
        QVERIFY(TypingDrivers::processRunning(QStringLiteral("ydotoold"), root.filePath(QStringLiteral("proc"))));
        QVERIFY(!TypingDrivers::processRunning(QStringLiteral("dotoold"), root.filePath(QStringLiteral("proc"))));
    }
};

QTEST_GUILESS_MAIN(TestKeyboardLayout)
#include "tst_keyboardlayout.moc"
