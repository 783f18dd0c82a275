#include "shortcut/keycodes.h"
#include "shortcut/shortcut.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestShortcut final : public QObject {
    Q_OBJECT

private slots:
    void namesAndSymbols_data();
    void namesAndSymbols();
    void keyName_data();
    void keyName();
    void carbonModifiers_data();
    void carbonModifiers();
    void load_data();
    void load();
    void saveThenLoad_data();
    void saveThenLoad();
    void keyTableRoundTrip();
    void keyEventsFromQt_data();
    void keyEventsFromQt();
    void shiftedKeysymsGiveTheirKey();

private:
    QTemporaryDir m_dir;
};

void TestShortcut::namesAndSymbols_data()
{
    QTest::addColumn<Shortcut>("shortcut");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("symbols");
    QTest::addColumn<QStringList>("capNames");

    QTest::newRow("default") << Shortcut::defaultShortcut() << "Control-Alt-X" << u"⌃⎇X"_qs
                             << QStringList{"control", "alt", ""};
    // Pressed as shift, super, control: shown in the fixed order all the same.
    QTest::newRow("control shift super space")
        << Shortcut{49, Shortcut::Shift | Shortcut::Super | Shortcut::Control, "Space"}
        << "Control-Shift-Super-Space" << u"⌃⇧❖Space"_qs
        << QStringList{"control", "shift", "super", ""};
    QTest::newRow("key alone") << Shortcut{96, 0, "F5"} << "F5" << "F5" << QStringList{""};
    QTest::newRow("alt return") << Shortcut{36, Shortcut::Alt, u"↩"_qs} << u"Alt-↩"_qs
                                << u"⎇↩"_qs << QStringList{"alt", ""};
    // Bits other than the four modifiers are kept in the record but never shown.
    QTest::newRow("unknown bits ignored") << Shortcut{7, Shortcut::Super | 0x800000, "X"}
                                          << "Super-X" << u"❖X"_qs << QStringList{"super", ""};
}

void TestShortcut::namesAndSymbols()
{
    QFETCH(Shortcut, shortcut);
    QFETCH(QString, name);
    QFETCH(QString, symbols);
    QFETCH(QStringList, capNames);

    QCOMPARE(shortcut.name(), name);
    QCOMPARE(shortcut.symbols(), symbols);
    const auto keys = shortcut.keys();
    QStringList names;
    for (const auto &[symbol, capName] : keys)
        names.append(capName);
    QCOMPARE(names, capNames);
    QCOMPARE(keys.last().first, shortcut.key);
}

void TestShortcut::keyName_data()
{
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<QString>("characters");
    QTest::addColumn<QString>("name"); // null: no name

    QTest::newRow("return by code, not its carriage return") << 36u << "\r" << u"↩"_qs;
    QTest::newRow("space") << 49u << " " << "Space";
    QTest::newRow("escape") << 53u << "\x1b" << u"⎋"_qs;
    QTest::newRow("F12 without characters") << 111u << "" << "F12";
    QTest::newRow("letter upper-cased") << 7u << "x" << "X";
    QTest::newRow("punctuation") << 0x2Bu << "," << ",";
    QTest::newRow("non-ASCII letter") << 0x29u << u"ö"_qs << u"Ö"_qs;
    QTest::newRow("control character outside the table") << 0x4Cu << "\x03" << QString();
    QTest::newRow("no characters") << 0x72u << "" << QString();
    QTest::newRow("only white space") << 0x0Au << u"\u00a0"_qs << QString();
    QTest::newRow("untrimmed kept whole") << 0x0Au << "a " << "A ";
}

void TestShortcut::keyName()
{
    QFETCH(quint32, keyCode);
    QFETCH(QString, characters);
    QFETCH(QString, name);

    const std::optional<QString> result = Shortcut::name(keyCode, characters);
    if (name.isNull())
        QCOMPARE(result, std::nullopt);
    else
        QCOMPARE(result, std::optional<QString>(name));
}

void TestShortcut::carbonModifiers_data()
{
    QTest::addColumn<quint64>("modifiers");
    QTest::addColumn<quint32>("carbon");
    QTest::newRow("none") << quint64(0) << 0u;
    QTest::newRow("default") << (Shortcut::Control | Shortcut::Alt) << 0x1800u;
    QTest::newRow("all, with other bits")
        << (Shortcut::Control | Shortcut::Alt | Shortcut::Shift | Shortcut::Super | 0x10000 | 0x1)
        << 0x1B00u;
}

void TestShortcut::carbonModifiers()
{
    QFETCH(quint64, modifiers);
    QFETCH(quint32, carbon);
    QCOMPARE((Shortcut{7, modifiers, "X"}).carbonModifiers(), carbon);
}

void TestShortcut::load_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<Shortcut>("expected");

    const Shortcut fallback = Shortcut::defaultShortcut();
    QTest::newRow("fresh installation") << QVariantMap{} << fallback;
    QTest::newRow("key without key code") << QVariantMap{{"shortcutKey", "Space"}} << fallback;
    QTest::newRow("key code and modifiers without key")
        << QVariantMap{{"shortcutKeyCode", 49}, {"shortcutModifiers", 0x40000}} << fallback;
    QTest::newRow("no modifiers stored")
        << QVariantMap{{"shortcutKey", "Space"}, {"shortcutKeyCode", 49}} << Shortcut{49, 0, "Space"};
    QTest::newRow("complete")
        << QVariantMap{{"shortcutKey", "F5"}, {"shortcutKeyCode", 96}, {"shortcutModifiers", 0x120000}}
        << Shortcut{96, Shortcut::Super | Shortcut::Shift, "F5"};
    QTest::newRow("modifiers taken unmasked")
        << QVariantMap{{"shortcutKey", "X"}, {"shortcutKeyCode", 7}, {"shortcutModifiers", 0x1C0100}}
        << Shortcut{7, 0x1C0100, "X"};
    QTest::newRow("largest key code")
        << QVariantMap{{"shortcutKey", "X"}, {"shortcutKeyCode", 4294967295LL}, {"shortcutModifiers", 0}}
        << Shortcut{4294967295u, 0, "X"};
    QTest::newRow("key code beyond 32 bits")
        << QVariantMap{{"shortcutKey", "X"}, {"shortcutKeyCode", 4294967296LL}, {"shortcutModifiers", 0}}
        << fallback;
    QTest::newRow("negative key code")
        << QVariantMap{{"shortcutKey", "X"}, {"shortcutKeyCode", -1}, {"shortcutModifiers", 0}} << fallback;
    QTest::newRow("negative modifiers")
        << QVariantMap{{"shortcutKey", "X"}, {"shortcutKeyCode", 7}, {"shortcutModifiers", -5}} << fallback;
    QTest::newRow("key code not a number")
        << QVariantMap{{"shortcutKey", "X"}, {"shortcutKeyCode", "seven"}} << fallback;
}

void TestShortcut::load()
{
    QFETCH(QVariantMap, stored);
    QFETCH(Shortcut, expected);

    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".conf");
    {
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    // Read back from the file, as a restart does: the text form must load the same.
    const QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(Shortcut::load(settings), expected);
}

void TestShortcut::saveThenLoad_data()
{
    QTest::addColumn<Shortcut>("shortcut");
    QTest::newRow("space") << Shortcut{49, Shortcut::Control | Shortcut::Shift | Shortcut::Super, "Space"};
    // Characters the settings file quotes or escapes.
    QTest::newRow("comma") << Shortcut{0x2B, Shortcut::Alt, ","};
    QTest::newRow("escape symbol") << Shortcut{53, Shortcut::Control, u"⎋"_qs};
    QTest::newRow("backslash") << Shortcut{0x2A, Shortcut::Control, "\\"};
    QTest::newRow("semicolon") << Shortcut{0x29, Shortcut::Control, ";"};
}

void TestShortcut::saveThenLoad()
{
    QFETCH(Shortcut, shortcut);
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + "-saved.conf");
    {
        QSettings settings(path, QSettings::IniFormat);
        shortcut.save(settings);
    }
    const QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(settings.value("shortcutKeyCode").toLongLong(), qint64(shortcut.keyCode));
    QCOMPARE(settings.value("shortcutModifiers").toULongLong(), shortcut.modifiers);
    QCOMPARE(settings.value("shortcutKey").toString(), shortcut.key);
    QCOMPARE(Shortcut::load(settings), shortcut);
}

void TestShortcut::keyTableRoundTrip()
{
    const QList<quint32> codes = KeyCodes::allKeyCodes();
    QVERIFY(codes.size() >= 26 + 10 + 11 + 12);
    QSet<quint32> seenCodes;
    for (quint32 code : codes) {
        QVERIFY2(!seenCodes.contains(code), qPrintable(QString::number(code)));
        seenCodes.insert(code);

        const auto keysym = KeyCodes::keysym(code);
        QVERIFY(keysym);
        QCOMPARE(KeyCodes::fromKeysym(*keysym), std::optional<quint32>(code));
        const auto qtKey = KeyCodes::qtKey(code);
        QVERIFY(qtKey);
        QCOMPARE(KeyCodes::fromQtKey(qtKey->key, qtKey->keypad), std::optional<quint32>(code));
    }
    // Every key with a name of its own is in the table, so it can be registered.
    for (quint32 code : {49u, 36u, 48u, 51u, 117u, 53u, 123u, 124u, 126u, 125u, 115u, 119u, 116u,
                         121u, 122u, 120u, 99u, 118u, 96u, 97u, 98u, 100u, 101u, 109u, 103u, 111u})
        QVERIFY2(seenCodes.contains(code), qPrintable(QString::number(code)));
    QCOMPARE(KeyCodes::keysym(7), std::optional<quint32>('x'));
    QCOMPARE(KeyCodes::keysym(0x0A), std::nullopt); // ISO section key: no fixed meaning
    QCOMPARE(KeyCodes::fromKeysym(0xffe3), std::nullopt); // Control_L is no key of its own
}

void TestShortcut::keyEventsFromQt_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<bool>("keypad");
    QTest::addColumn<int>("keyCode"); // -1: none
    QTest::addColumn<QString>("name");

    QTest::newRow("X") << int(Qt::Key_X) << false << 7 << "X";
    QTest::newRow("shifted 1 is the 1 key") << int(Qt::Key_Exclam) << false << 0x12 << "1";
    QTest::newRow("shifted bracket") << int(Qt::Key_BraceLeft) << false << 0x21 << "[";
    QTest::newRow("shift-tab is tab") << int(Qt::Key_Backtab) << false << 48 << u"⇥"_qs;
    QTest::newRow("return") << int(Qt::Key_Return) << false << 36 << u"↩"_qs;
    QTest::newRow("keypad 1") << int(Qt::Key_1) << true << 0x53 << "1";
    QTest::newRow("keypad home, numlock off") << int(Qt::Key_Home) << true << 115 << u"↖"_qs;
    QTest::newRow("keypad enter has no name") << int(Qt::Key_Enter) << true << 0x4C << QString();
    QTest::newRow("insert has no name") << int(Qt::Key_Insert) << false << 0x72 << QString();
    QTest::newRow("modifier key") << int(Qt::Key_Control) << false << -1 << QString();
    QTest::newRow("non-ASCII letter") << int(Qt::Key_Odiaeresis) << false << -1 << QString();
}

void TestShortcut::keyEventsFromQt()
{
    QFETCH(int, qtKey);
    QFETCH(bool, keypad);
    QFETCH(int, keyCode);
    QFETCH(QString, name);

    const auto code = KeyCodes::fromQtKey(Qt::Key(qtKey), keypad);
    if (keyCode < 0) {
        QCOMPARE(code, std::nullopt);
        return;
    }
    QCOMPARE(code, std::optional<quint32>(quint32(keyCode)));
    const auto result = Shortcut::name(*code, KeyCodes::characters(*code));
    QCOMPARE(result, name.isNull() ? std::nullopt : std::optional<QString>(name));
}

void TestShortcut::shiftedKeysymsGiveTheirKey()
{
    QCOMPARE(KeyCodes::fromKeysym('X'), std::optional<quint32>(7));
    QCOMPARE(KeyCodes::fromKeysym('!'), std::optional<quint32>(0x12));
    QCOMPARE(KeyCodes::fromKeysym('~'), std::optional<quint32>(0x32));
}

QTEST_GUILESS_MAIN(TestShortcut)
#include "tst_shortcut.moc"
