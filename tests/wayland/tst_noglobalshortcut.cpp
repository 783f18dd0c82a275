// The tray application on a desktop that lets no program register a global shortcut
// (a Wayland session without a shortcuts portal), against the engine doubles: this is
// not a taken shortcut, so dictation starts by itself as anywhere else; the status and
// the setup window name the command a desktop key runs instead and never the shortcut;
// the overlay shows no key caps for it; a changed shortcut is kept without a refusal.
// Also a desktop that offers global shortcuts but did not confirm ours: the status says
// so, instead of calling the shortcut taken by another app.

#include "supervisorfixture.h"

#include "platform/gui/unavailablehotkeyregistrar.h"
#include "setup/setupview.h"
#include "shell/delegate.h"
#include "shell/togglemenuitem.h"
#include "shortcut/gui/shortcutrecorder.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Upper bound for waiting until the model reports ready after the doubles launch, 60 seconds,
// applied to every QTRY wait on model.ready() in this file.
constexpr int kLaunchMs = 60000;

// The overlay pointer is kept beside the parts because the parts are moved into the Delegate, and
// tests still need to inspect the fake overlay afterwards.
struct Parts {
    DelegateParts parts;
    FakeOverlay *overlay = nullptr;
};

// Builds the engine doubles for a desktop without global shortcuts: the hotkey slot holds an
// UnavailableHotkeyRegistrar and a tray is reported as available.
Parts partsWithoutGlobalShortcut()
{
    Parts made;
    auto overlay = std::make_unique<FakeOverlay>();
    // The raw pointer is taken before the move; moving the unique_ptr leaves the FakeOverlay at
    // the same address.
    made.overlay = overlay.get();
    made.parts.overlay = std::move(overlay);
    made.parts.meter = std::make_unique<FakeMeter>();
    made.parts.permissions = std::make_unique<FakePermissions>();
    made.parts.hotkey = std::make_unique<UnavailableHotkeyRegistrar>();
    made.parts.trayAvailable = true;
    return made;
}

/// A desktop asked to bind the shortcut that never confirms it.
class UnconfirmingRegistrar final : public HotkeyRegistrar {
public:
    // Every registration fails, and the refusal reported is NotConfirmed, so the Delegate must
    // word its status as an unconfirmed shortcut rather than one taken by another app.
    bool registerShortcut(const Shortcut &) override { return false; }
    Refusal lastRefusal() const override { return Refusal::NotConfirmed; }
};

QString command()
{
    // The expected command is this test binary's own path plus --toggle, so it matches
    // model.toggleCommand whichever executable runs the test.
    return QCoreApplication::applicationFilePath() + QStringLiteral(" --toggle");
}

QString explanation()
{
    // Expected as the first status in start() and as the setup window's no-shortcut text; it
    // embeds command(), so it changes with the binary's path.
    return QStringLiteral("This desktop does not let programs register a shortcut: a key bound to the command ") +
           command() + QStringLiteral(" in your desktop's keyboard settings starts and finishes dictation.");
}

// The ready text names tarnik --toggle literally, not command(), so it does not depend on where
// the test binary lives.
const QString kReady = QStringLiteral("Ready · your desktop's key for tarnik --toggle to dictate");

} // namespace

class TestNoGlobalShortcut final : public QObject {
    Q_OBJECT

private slots:
    // Each row maps onboarded and autostart to the expected outcome; for example, onboarded with
    // autostart gives started true and window false.
    void start_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("autostart");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("window");

        QTest::newRow("first run shows the window, starts nothing") << false << false << false << true;
        QTest::newRow("later run starts by itself") << true << false << true << true;
        QTest::newRow("login starts by itself without a window") << true << true << true << false;
    }

    void start()
    {
        QFETCH(bool, onboarded);
        QFETCH(bool, autostart);
        QFETCH(bool, started);
        QFETCH(bool, window);

        SupervisorFixture f;
        if (onboarded)
            f.settings->setValue(QStringLiteral("onboarded"), true);
        Parts made = partsWithoutGlobalShortcut();
        Delegate delegate(f.values, *f.settings, autostart, std::move(made.parts));
        AppModel &model = delegate.model();
        // Memory is fixed at 8 GiB (8 << 30 bytes), so the outcome does not depend on the test
        // machine's memory.
        model.availableMemory = [] { return std::optional<quint64>(8ull << 30); };
        QStringList statuses;
        // Collects every status in order, because the first one must be the explanation and none
        // may mention the shortcut.
        connect(&model, &AppModel::statusChanged, this, [&] { statuses << model.status(); });
        // Any busyChanged emission counts as dictation having started; an empty spy means nothing
        // started.
        QSignalSpy busy(&model, &AppModel::busyChanged);

        delegate.start();

        QCOMPARE(model.toggleCommand, command());
        QCOMPARE(!busy.isEmpty(), started);
        QCOMPARE(delegate.window()->isVisible(), window);
        QVERIFY2(!statuses.isEmpty() && statuses.first() == explanation(), qPrintable(statuses.join('\n')));
        // The ready wait and the ready text apply only to the rows that start, since a first run
        // never becomes ready.
        if (started)
            QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        if (started)
            QCOMPARE(model.status(), kReady);
        // Control-Alt-X and "taken" are checked across all statuses, not just the last one, so a
        // briefly shown refusal also fails the test.
        for (const QString &status : std::as_const(statuses)) {
            QVERIFY2(!status.contains(QLatin1String("Control-Alt-X")), qPrintable(status));
            QVERIFY2(!status.contains(QLatin1String("taken")), qPrintable(status));
        }
        // Nor does the tray menu's entry.
        QCOMPARE(delegate.toggleItem()->text(), QStringLiteral("Start / finish dictation"));
        delegate.stopForQuit();
    }

    // Onboarded and at login, yet the failed confirmation holds the start back and shows the
    // window, unlike the no-portal case.
    void shortcutNotConfirmedByTheDesktop()
    {
        SupervisorFixture f;
        f.settings->setValue(QStringLiteral("onboarded"), true);
        Parts made = partsWithoutGlobalShortcut();
        made.parts.hotkey = std::make_unique<UnconfirmingRegistrar>();
        Delegate delegate(f.values, *f.settings, true, std::move(made.parts));
        QSignalSpy busy(&delegate.model(), &AppModel::busyChanged);

        delegate.start();

        // Like a taken shortcut, nothing starts and the window offers the recorder.
        QVERIFY(busy.isEmpty());
        QVERIFY(delegate.window()->isVisible());
        const QString status = QStringLiteral("The desktop did not confirm Control-Alt-X as Tarnik's shortcut, so it "
                                              "does not work yet. Choose the shortcut below to be asked again.");
        // The same text must appear in both the model and the window's status label.
        QCOMPARE(delegate.model().status(), status);
        QCOMPARE(delegate.window()->statusText()->text(), status);
        delegate.stopForQuit();
    }

    // Not onboarded and not at login, so the window comes up; the recorder is hidden and the
    // command row with its copy button shows instead.
    void setupWindowOffersTheCommand()
    {
        SupervisorFixture f;
        Parts made = partsWithoutGlobalShortcut();
        Delegate delegate(f.values, *f.settings, false, std::move(made.parts));
        delegate.start();
        SetupView *window = delegate.window();
        QVERIFY(window->isVisible());

        QVERIFY(window->recorder()->isHidden());
        QVERIFY(window->noShortcutText());
        QCOMPARE(window->noShortcutText()->text(), explanation());
        QCOMPARE(window->toggleCommandText()->text(), command());
        QVERIFY(window->noShortcutText()->isVisible());
        QVERIFY(window->copyCommandButton()->isVisible());

        // Clipboard text is set first, so the comparison proves that the button click wrote the
        // command.
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        window->copyCommandButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), command());
        delegate.stopForQuit();
    }

    void setupWindowWithAShortcutHasNoCommandRow()
    {
        SupervisorFixture f;
        // A setup view built without the no-shortcut registrar: the command row's widgets are not
        // created at all, so their accessors return null.
        SetupView view(f.model(), f.values, f.permissions, nullptr, {});
        QVERIFY(!view.noShortcutText());
        QVERIFY(!view.copyCommandButton());
        QVERIFY(!view.recorder()->isHidden());
    }

    // Key caps only for keys known to finish: none for a key the user bound somewhere,
    // the shortcut's own where Tarnik added them to GNOME's keyboard shortcuts.
    void dictationKeyCaps_data()
    {
        QTest::addColumn<QString>("desktopKeys");
        QTest::addColumn<bool>("caps");
        // An empty desktopKeys means a key the user bound elsewhere, so no caps; caps appear only
        // when the keys match the shortcut's own name.
        QTest::newRow("a key bound by the user") << QString() << false;
        QTest::newRow("GNOME's entry with the shortcut's keys") << QStringLiteral("Control-Alt-X") << true;
        QTest::newRow("GNOME's entry changed in its settings") << QStringLiteral("Super-D") << false;
    }

    void dictationKeyCaps()
    {
        QFETCH(QString, desktopKeys);
        QFETCH(bool, caps);
        SupervisorFixture f;
        f.settings->setValue(QStringLiteral("onboarded"), true);
        Parts made = partsWithoutGlobalShortcut();
        FakeOverlay *overlay = made.overlay;
        Delegate delegate(f.values, *f.settings, true, std::move(made.parts));
        AppModel &model = delegate.model();
        model.availableMemory = [] { return std::optional<quint64>(8ull << 30); };
        delegate.start();
        model.setDesktopKeys(desktopKeys);
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        if (!desktopKeys.isEmpty())
            QCOMPARE(model.status(), QStringLiteral("Ready · ") + desktopKeys + QStringLiteral(" to dictate"));

        // Toggling starts a dictation; the overlay must show within 20 seconds, and lastKeys is
        // set exactly when caps are expected.
        delegate.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(overlay->shown, 20000);
        QCOMPARE(overlay->lastKeys.has_value(), caps);
        // With caps, the line ends in plain "to finish" after the keys; without them, the overlay
        // names the desktop's key in words.
        const QString line = caps ? QStringLiteral("show ●  Listening ·|to finish")
                                  : QStringLiteral("show ●  Listening ·|your desktop's key to finish");
        QVERIFY2(overlay->calls.contains(line), qPrintable(overlay->calls.join('\n')));
        delegate.stopForQuit();
    }

    void changedShortcutIsKeptWithoutRefusal()
    {
        SupervisorFixture f;
        f.settings->setValue(QStringLiteral("onboarded"), true);
        Parts made = partsWithoutGlobalShortcut();
        Delegate delegate(f.values, *f.settings, true, std::move(made.parts));
        AppModel &model = delegate.model();
        model.availableMemory = [] { return std::optional<quint64>(8ull << 30); };
        delegate.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);

        // Any shortcut other than the current one works here; nothing is registered on this
        // desktop, so setShortcut keeps it and the status stays at kReady with no refusal.
        const Shortcut other{16, Shortcut::Control | Shortcut::Alt, QStringLiteral("Y")};
        model.setShortcut(other);
        QCOMPARE(model.shortcut().name(), other.name());
        QCOMPARE(model.status(), kReady);
        delegate.stopForQuit();
    }
};

int main(int argc, char *argv[])
{
    // The offscreen platform is used only when there is neither an X display nor a chosen
    // platform, so a headless run still gets a QApplication.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestNoGlobalShortcut test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_noglobalshortcut.moc"
