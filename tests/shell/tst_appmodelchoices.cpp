// The supervisor's handling of the user's choices, headless against the engine
// doubles: the cleanup model choice (recorded, served, restarting what runs), the
// one-line model summary, and a changed dictation shortcut.

#include "supervisorfixture.h"

#include "store/modelstore.h"

#include <QSignalSpy>
#include <QTest>

namespace {
constexpr int kLaunchMs = 60000;

enum class Running { Stopped, Starting, Ready };
} // namespace

Q_DECLARE_METATYPE(Running)

class TestAppModelChoices final : public QObject {
    Q_OBJECT

private slots:
    // The fixture's catalogue: "big" from 8 GB and "tiny" from 2 GB, on a 16 GB
    // machine, so automatic serves big.
    void choose_data()
    {
        QTest::addColumn<QString>("stored");       // "cleanupTier" before the model exists; empty: none
        QTest::addColumn<Running>("running");
        QTest::addColumn<QString>("chosen");       // empty: automatic
        QTest::addColumn<QString>("storedAfter");  // empty: the key is absent
        QTest::addColumn<QString>("servedAfter");
        QTest::addColumn<bool>("restarts");
        QTest::addColumn<bool>("choiceSignal");

        QTest::newRow("automatic again does nothing") << "" << Running::Stopped << "" << "" << "big" << false << false;
        QTest::newRow("the same tier again does nothing")
            << "tiny" << Running::Ready << "tiny" << "tiny" << "tiny" << false << false;
        QTest::newRow("automatic removes the key") << "tiny" << Running::Stopped << "" << "" << "big" << false << true;
        QTest::newRow("the automatic tier records without restarting")
            << "" << Running::Ready << "big" << "big" << "big" << false << true;
        QTest::newRow("another tier while stopped waits for the next start")
            << "" << Running::Stopped << "tiny" << "tiny" << "tiny" << false << true;
        QTest::newRow("another tier while ready restarts") << "" << Running::Ready << "tiny" << "tiny" << "tiny" << true
                                                           << true;
        QTest::newRow("another tier while starting restarts after the launch")
            << "" << Running::Starting << "tiny" << "tiny" << "tiny" << true << true;
        QTest::newRow("an unknown tier falls back to automatic without a restart")
            << "" << Running::Ready << "huge" << "huge" << "big" << false << true;
    }

    void choose()
    {
        QFETCH(QString, stored);
        QFETCH(Running, running);
        QFETCH(QString, chosen);
        QFETCH(QString, storedAfter);
        QFETCH(QString, servedAfter);
        QFETCH(bool, restarts);
        QFETCH(bool, choiceSignal);

        SupervisorFixture f;
        if (!stored.isEmpty()) {
            f.settings->setValue(QStringLiteral("cleanupTier"), stored);
            // As start-up does: the store serves the stored choice.
            f.values.models->tier = *f.values.spec.tier(stored);
        }
        AppModel &model = f.model();
        QCOMPARE(model.choice(), stored.isEmpty() ? std::nullopt : std::optional<QString>(stored));

        if (running != Running::Stopped) {
            if (running == Running::Starting)
                f.setServerControl({{"loadSeconds", 3}});
            model.start();
            QVERIFY(model.busy());
            if (running == Running::Ready)
                QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        }
        const int serversBefore = f.serverPids().size();
        QSignalSpy choiceChanges(&model, &AppModel::choiceChanged);

        const std::optional<QString> name = chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
        model.choose(name);

        QCOMPARE(choiceChanges.size(), choiceSignal ? 1 : 0);
        QCOMPARE(model.choice(), name);
        if (storedAfter.isEmpty())
            QVERIFY(!f.settings->contains(QStringLiteral("cleanupTier")));
        else
            QCOMPARE(f.settings->value(QStringLiteral("cleanupTier")).toString(), storedAfter);
        QCOMPARE(f.values.models->tier.name, servedAfter);

        if (running == Running::Starting) {
            QCOMPARE(model.restartPending, restarts);
            QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
            QVERIFY(!model.restartPending);
        } else if (running == Running::Ready) {
            if (restarts) {
                QVERIFY(!model.ready());
                QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
                QCOMPARE(f.serverPids().size(), serversBefore + 1);
                QCOMPARE(f.daemonPids().size(), 2);
            } else {
                QVERIFY(model.ready());
                QCOMPARE(f.serverPids().size(), serversBefore);
                QCOMPARE(f.daemonPids().size(), 1);
            }
        } else {
            QVERIFY(!model.busy());
            QVERIFY(f.serverPids().isEmpty());
        }
    }

    void modelLine_data()
    {
        QTest::addColumn<double>("memoryGiB");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("line");

        QTest::newRow("automatic on 16 GB") << 16.0 << "" << "Big Test model";
        QTest::newRow("a chosen tier") << 16.0 << "tiny" << "Tiny Test model";
        QTest::newRow("automatic on 4 GB") << 4.0 << "" << "Tiny Test model";
        QTest::newRow("below every tier") << 1.0 << "" << "Too little memory for a cleanup model";
        QTest::newRow("below every tier, with a choice") << 1.0 << "tiny" << "Too little memory for a cleanup model";
    }

    void modelLine()
    {
        QFETCH(double, memoryGiB);
        QFETCH(QString, choice);
        QFETCH(QString, line);

        SupervisorFixture f;
        f.values.hardware.physicalBytes = quint64(memoryGiB * double(1ull << 30));
        if (!choice.isEmpty())
            f.settings->setValue(QStringLiteral("cleanupTier"), choice);
        QCOMPARE(f.model().modelLine(), line);
    }

    // Below every tier a choice is recorded and nothing else changes.
    void chooseBelowEveryTier()
    {
        SupervisorFixture f;
        f.values.hardware.physicalBytes = 1ull << 30;
        AppModel &model = f.model();
        model.choose(QStringLiteral("tiny"));
        QCOMPARE(model.choice(), std::optional<QString>(QStringLiteral("tiny")));
        QCOMPARE(f.settings->value(QStringLiteral("cleanupTier")).toString(), QStringLiteral("tiny"));
        QCOMPARE(f.values.models->tier.name, QStringLiteral("big"));
    }

    void setShortcut_data()
    {
        // "none", "accepts", "refuses", "unconfirmed" (the desktop was asked and did not
        // confirm), "refuses both" (nor the old one again)
        QTest::addColumn<QString>("registration");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("shortcutAfter");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("registered");

        const QString welcome = QStringLiteral("Welcome");
        QTest::newRow("no registration yet") << "none" << false << "Control-Super-Space" << welcome << QStringList();
        QTest::newRow("accepted while not ready leaves the status")
            << "accepts" << false << "Control-Super-Space" << welcome << QStringList{"Control-Super-Space"};
        QTest::newRow("accepted while ready") << "accepts" << true << "Control-Super-Space"
                                              << "Ready · Control-Super-Space to dictate"
                                              << QStringList{"Control-Super-Space"};
        QTest::newRow("refused keeps and registers the old one")
            << "refuses" << false << "Control-Alt-X"
            << "Control-Super-Space is taken by another app. The shortcut is still Control-Alt-X."
            << QStringList{"Control-Super-Space", "Control-Alt-X"};
        QTest::newRow("not confirmed by the desktop")
            << "unconfirmed" << false << "Control-Alt-X"
            << "The desktop did not confirm Control-Super-Space. The shortcut is still Control-Alt-X."
            << QStringList{"Control-Super-Space", "Control-Alt-X"};
        QTest::newRow("nor the old one again: no shortcut works")
            << "refuses both" << false << "Control-Alt-X"
            << "Control-Super-Space is taken by another app. Control-Alt-X could not be registered again either, "
               "so no shortcut works now. Choose one below."
            << QStringList{"Control-Super-Space", "Control-Alt-X"};
    }

    void setShortcut()
    {
        QFETCH(QString, registration);
        QFETCH(bool, ready);
        QFETCH(QString, shortcutAfter);
        QFETCH(QString, status);
        QFETCH(QStringList, registered);

        SupervisorFixture f;
        AppModel &model = f.model();
        if (ready) {
            model.start();
            QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        }
        QStringList calls;
        if (registration != QLatin1String("none")) {
            const bool accepts = registration == QLatin1String("accepts");
            const bool restores = registration != QLatin1String("refuses both");
            model.registerShortcut = [&calls, accepts, restores](const Shortcut &shortcut) {
                calls << shortcut.name();
                return accepts || (restores && calls.size() > 1);
            };
            model.refusalUnconfirmed = [registration] { return registration == QLatin1String("unconfirmed"); };
        }
        QSignalSpy changes(&model, &AppModel::shortcutChanged);

        const Shortcut wanted{49, Shortcut::Control | Shortcut::Super, QStringLiteral("Space")};
        model.setShortcut(wanted);

        QCOMPARE(model.shortcut().name(), shortcutAfter);
        QCOMPARE(model.status(), status);
        QCOMPARE(calls, registered);
        const bool changed = shortcutAfter != QLatin1String("Control-Alt-X");
        QCOMPARE(changes.size(), changed ? 1 : 0);
        QCOMPARE(Shortcut::load(*f.settings), changed ? wanted : Shortcut::defaultShortcut());
        QVERIFY(f.settings->contains(QStringLiteral("shortcutKey")) == changed);
    }
};

QTEST_GUILESS_MAIN(TestAppModelChoices)
#include "tst_appmodelchoices.moc"
