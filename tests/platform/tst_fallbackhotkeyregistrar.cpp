// The way down from a portal that binds nothing: which way takes over after the
// first registration, that the shortcut is registered there at once, and that a
// portal which bound once keeps the way.

#include "platform/gui/fallbackhotkeyregistrar.h"

#include <QTest>

namespace {

// A registrar that answers as told and counts what it was asked.
class ScriptedRegistrar final : public HotkeyRegistrar {
public:
    // Every instance writes its name to the shared log on each registerShortcut call, so the test
    // sees which ways were asked and in what order.
    ScriptedRegistrar(bool accepts, Refusal refusal, bool release, QStringList *log, QString name)
        : m_accepts(accepts), m_refusal(refusal), m_release(release), m_log(log), m_name(std::move(name))
    {
    }
    bool registerShortcut(const Shortcut &) override
    {
        m_log->append(m_name);
        return m_accepts;
    }
    Refusal lastRefusal() const override { return m_refusal; }
    bool reportsRelease() const override { return m_release; }
    // Lets the test fire a press as if the key had come in through this way.
    void press() { firePress(); }

private:
    bool m_accepts;
    Refusal m_refusal;
    bool m_release;
    QStringList *m_log;
    QString m_name;
};

} // namespace

// Needed so ShortcutPath can be a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(ShortcutPath)

class TestFallbackHotkeyRegistrar final : public QObject {
    Q_OBJECT

private slots:
    void firstRegistration_data()
    {
        QTest::addColumn<bool>("portalAccepts");
        QTest::addColumn<int>("portalRefusal");
        QTest::addColumn<bool>("kglobalaccel");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<ShortcutPath>("path");
        QTest::addColumn<QStringList>("asked");

        // Refusals are stored as int in the table and cast back to HotkeyRegistrar::Refusal in the
        // factory.
        const int unconfirmed = int(HotkeyRegistrar::Refusal::NotConfirmed);
        const int taken = int(HotkeyRegistrar::Refusal::Taken);
        QTest::newRow("portal binds") << true << unconfirmed << true << true << ShortcutPath::Portal
                                      << QStringList{"portal"};
        QTest::newRow("portal binds nothing, KDE's service runs")
            << false << unconfirmed << true << true << ShortcutPath::KdeGlobalShortcuts
            << QStringList{"portal", "kde"};
        QTest::newRow("portal binds nothing, nothing else here")
            << false << unconfirmed << false << false << ShortcutPath::None << QStringList{"portal"};
        // With a Taken refusal the registration fails, the way stays Portal and the KDE service is
        // never asked, although it runs.
        QTest::newRow("a key the portal cannot name: the way stays")
            << false << taken << true << false << ShortcutPath::Portal << QStringList{"portal"};
    }

    void firstRegistration()
    {
        QFETCH(bool, portalAccepts);
        QFETCH(int, portalRefusal);
        QFETCH(bool, kglobalaccel);
        QFETCH(bool, accepted);
        QFETCH(ShortcutPath, path);
        QFETCH(QStringList, asked);

        ShortcutFacts facts;
        facts.desktop = ShortcutFacts::Desktop::Kde;
        facts.portalVersion = 1;
        facts.kglobalaccel = kglobalaccel;
        QStringList log;
        ScriptedRegistrar *current = nullptr;
        // The factory is called with the way to build; any way other than Portal or KDE gets null,
        // and current always points at the last registrar it returned.
        FallbackHotkeyRegistrar registrar(facts, [&](ShortcutPath way) -> std::unique_ptr<HotkeyRegistrar> {
            std::unique_ptr<ScriptedRegistrar> made;
            if (way == ShortcutPath::Portal)
                made = std::make_unique<ScriptedRegistrar>(portalAccepts, HotkeyRegistrar::Refusal(portalRefusal),
                                                           true, &log, "portal");
            else if (way == ShortcutPath::KdeGlobalShortcuts)
                made = std::make_unique<ScriptedRegistrar>(true, HotkeyRegistrar::Refusal::Taken, true, &log, "kde");
            current = made.get();
            return made;
        });
        int presses = 0;
        registrar.onPress = [&] { ++presses; };

        // Only one registration happens in each row, so log and path show what the first one does.
        QCOMPARE(registrar.registerShortcut(Shortcut::defaultShortcut()), accepted);
        QCOMPARE(registrar.path(), path);
        QCOMPARE(log, asked);
        // A global shortcut is offered exactly when the last factory call produced a registrar.
        QCOMPARE(registrar.offersGlobalShortcut(), current != nullptr);
        // The way that took over reports through the same callbacks.
        if (current) {
            // A press on the way that took over has to reach registrar.onPress, set before the
            // registration.
            current->press();
            QCOMPARE(presses, 1);
        }
    }

    void boundOnceKeepsThePortal()
    {
        ShortcutFacts facts;
        // The desktop is left at its default; only the portal and kglobalaccel facts are set.
        facts.portalVersion = 1;
        facts.kglobalaccel = true;
        QStringList log;
        bool accepts = true;
        FallbackHotkeyRegistrar registrar(facts, [&](ShortcutPath way) -> std::unique_ptr<HotkeyRegistrar> {
            if (way != ShortcutPath::Portal)
                return std::make_unique<ScriptedRegistrar>(true, HotkeyRegistrar::Refusal::Taken, true, &log, "kde");
            // Refuses from its second registration on, as a user declining a new key.
            struct Portal final : HotkeyRegistrar {
                bool *accepts;
                QStringList *log;
                bool registerShortcut(const Shortcut &) override
                {
                    log->append("portal");
                    // std::exchange returns the current value and stores false, so the first
                    // registration is accepted and every later one refused.
                    return std::exchange(*accepts, false);
                }
                Refusal lastRefusal() const override { return Refusal::NotConfirmed; }
            };
            auto portal = std::make_unique<Portal>();
            portal->accepts = &accepts;
            portal->log = &log;
            return portal;
        });
        QVERIFY(registrar.registerShortcut(Shortcut::defaultShortcut()));
        // The second registration is refused, yet the way stays Portal and the KDE registrar is
        // never made, as the log's two "portal" entries show.
        QVERIFY(!registrar.registerShortcut(Shortcut::defaultShortcut()));
        QCOMPARE(registrar.path(), ShortcutPath::Portal);
        QCOMPARE(log, QStringList({"portal", "portal"}));
        // The refusal reported is the portal's own NotConfirmed.
        QCOMPARE(registrar.lastRefusal(), HotkeyRegistrar::Refusal::NotConfirmed);
    }
};

QTEST_GUILESS_MAIN(TestFallbackHotkeyRegistrar)
#include "tst_fallbackhotkeyregistrar.moc"
