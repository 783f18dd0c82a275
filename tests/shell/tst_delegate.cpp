// The tray application's start against the engine doubles and the real X11 hotkey:
// the start policy (first run, later run, autostart, the run after an update, a
// shortcut held by another X client), the tray menu with and without an updater, the
// menu title following the shortcut, and quitting.

#include "supervisorfixture.h"

#include "platform/gui/hotkeyregistrarfactory.h"
#include "setup/setupview.h"
#include "setup/vocabularysection.h"
#include "shell/delegate.h"
#include "shell/startpolicy.h"
#include "shell/togglemenuitem.h"
#include "updates/updatessection.h"

#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QClipboard>
#include <QFileInfo>
#include <QJsonArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int kLaunchMs = 60000;

/// Another X client holding Control-Alt-X for as long as it lives.
class KeyGrab final {
public:
    bool grab()
    {
        m_process.start(QStringLiteral(GRABKEY_HELPER), {QStringLiteral("x"), QStringLiteral("0xC")});
        if (!m_process.waitForStarted(10000))
            return false;
        const QDeadlineTimer deadline(20000);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(500);
        return m_process.readLine().trimmed() == "grabbed";
    }
    ~KeyGrab()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    QProcess m_process;
};

DelegateParts testParts(std::unique_ptr<UpdateController> updates = nullptr)
{
    DelegateParts parts;
    parts.overlay = std::make_unique<FakeOverlay>();
    parts.meter = std::make_unique<FakeMeter>();
    parts.permissions = std::make_unique<FakePermissions>();
    parts.hotkey = createHotkeyRegistrar();
    parts.updates = std::move(updates);
    // The policy, not the missing tray of the test display, decides about the window.
    parts.trayAvailable = true;
    return parts;
}

QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    return texts;
}

} // namespace

class TestDelegate final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run under the test Xvfb): the hotkey is an X11 grab");
    }

    void decide_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("shows");

        QTest::newRow("first run") << true << false << false << false << true;
        QTest::newRow("first run, autostart") << true << false << true << false << true;
        QTest::newRow("later run") << true << true << false << true << true;
        QTest::newRow("later run, quiet") << true << true << true << true << false;
        QTest::newRow("taken") << false << true << false << false << true;
        QTest::newRow("taken, quiet") << false << true << true << false << true;
        QTest::newRow("taken, first run") << false << false << false << false << true;
    }

    void decide()
    {
        QFETCH(bool, accepted);
        QFETCH(bool, onboarded);
        QFETCH(bool, quiet);
        QFETCH(bool, starts);
        QFETCH(bool, shows);
        const StartPolicy policy = StartPolicy::decide(
            accepted ? StartPolicy::Hotkey::Registered : StartPolicy::Hotkey::Taken, onboarded, quiet);
        QCOMPARE(policy.startDictation, starts);
        QCOMPARE(policy.showWindow, shows);
        QCOMPARE(policy.shortcutTaken, !accepted);
    }

    void startPolicy_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("autostart");
        QTest::addColumn<bool>("relaunch");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("window");
        QTest::addColumn<QString>("status");

        const QString taken = QStringLiteral("Control-Alt-X is taken by another app. Change the shortcut below.");
        QTest::newRow("first run shows the window, starts nothing")
            << false << false << false << false << false << true << "Welcome";
        QTest::newRow("first run from autostart still only shows")
            << false << true << false << false << false << true << "Welcome";
        QTest::newRow("later run starts and shows") << true << false << false << false << true << true << "";
        QTest::newRow("autostart starts without a window") << true << true << false << false << true << false << "";
        QTest::newRow("after an update starts without a window")
            << true << false << true << false << true << false << "";
        QTest::newRow("a taken shortcut shows why, starts nothing")
            << true << false << false << true << false << true << taken;
        QTest::newRow("a taken shortcut at autostart too") << true << true << false << true << false << true << taken;
    }

    void startPolicy()
    {
        QFETCH(bool, onboarded);
        QFETCH(bool, autostart);
        QFETCH(bool, relaunch);
        QFETCH(bool, taken);
        QFETCH(bool, started);
        QFETCH(bool, window);
        QFETCH(QString, status);

        SupervisorFixture f;
        if (onboarded)
            f.settings->setValue(QStringLiteral("onboarded"), true);
        if (relaunch)
            UpdateController::markRelaunching(*f.settings);
        KeyGrab grab;
        if (taken)
            QVERIFY(grab.grab());

        Delegate delegate(f.values, *f.settings, autostart, testParts());
        QCOMPARE(delegate.relaunchedAfterUpdate(), relaunch);
        // Read once: the run after this one is an ordinary one again.
        QVERIFY(!f.settings->contains(QStringLiteral("relaunchingAfterUpdate")));
        AppModel &model = delegate.model();
        model.availableMemory = [] { return std::optional<quint64>(8ull << 30); };
        QSignalSpy busy(&model, &AppModel::busyChanged);

        delegate.start();

        QCOMPARE(!busy.isEmpty(), started);
        QCOMPARE(delegate.window()->isVisible(), window);
        if (!status.isEmpty())
            QCOMPARE(model.status(), status);
        if (taken)
            QCOMPARE(delegate.window()->statusText()->text(), status);
        if (started) {
            QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
            // Asking for the window later brings it forward.
            delegate.showSetup();
            QVERIFY(delegate.window()->isVisible());
        }
        delegate.stopForQuit();
    }

    void menu_data()
    {
        QTest::addColumn<QString>("updater");  // "none", "off", "on"
        QTest::addColumn<bool>("updatesItem");

        QTest::newRow("no updater") << "none" << false;
        QTest::newRow("an updater without a feed is dropped") << "off" << false;
        QTest::newRow("a started updater") << "on" << true;
    }

    void menu()
    {
        QFETCH(QString, updater);
        QFETCH(bool, updatesItem);

        SupervisorFixture f;
        QFile info(f.values.resources + QStringLiteral("/info.json"));
        QVERIFY(info.open(QIODevice::WriteOnly));
        info.write(QJsonDocument(QJsonObject{{"CFBundleShortVersionString", "1.0"}}).toJson());
        info.close();
        std::unique_ptr<UpdateController> updates;
        if (updater != QLatin1String("none")) {
            QProcessEnvironment environment;
            // Nothing listens there; the first check would come a minute later anyway.
            environment.insert(QStringLiteral("TARNIK_APPCAST"),
                               updater == QLatin1String("on") ? QStringLiteral("http://127.0.0.1:9/appcast.xml")
                                                              : QString());
            updates = std::make_unique<UpdateController>(f.values.resources, environment);
            updates->setLogger([](const QString &) {});
        }
        Delegate delegate(f.values, *f.settings, false, testParts(std::move(updates)));
        delegate.start();

        QStringList expected{QStringLiteral("Start / finish dictation  Control-Alt-X  ⌃⎇X"),
                             QStringLiteral("Cancel dictation"), QStringLiteral("Copy Last Dictation"),
                             QStringLiteral("Recent"), QStringLiteral("Settings…"), QStringLiteral("Vocabulary…")};
        if (updatesItem)
            expected << QStringLiteral("Check for Updates…");
        expected << QStringLiteral("Quit Tarnik");
        QCOMPARE(menuTexts(delegate.menu()), expected);
        QCOMPARE(delegate.updates() != nullptr, updatesItem);
        QCOMPARE(delegate.window()->updatesSection() != nullptr, updatesItem);
        QCOMPARE(delegate.trayIcon()->toolTip(), QStringLiteral("Tarnik"));

        if (updatesItem) {
            // A picture of the whole menu, for people.
            delegate.menu()->popup(QPoint(40, 40));
            QVERIFY(QTest::qWaitForWindowExposed(delegate.menu(), 10000));
            QDir().mkpath(QStringLiteral(TEST_OUTPUT_DIR));
            QVERIFY(delegate.menu()->grab().save(QStringLiteral(TEST_OUTPUT_DIR "/tray-menu.png")));
            delegate.menu()->hide();
        }

        // The entry's symbols are smaller and grey, and a click on it toggles.
        ToggleMenuItem *item = delegate.toggleItem();
        QWidget host;
        auto *label = qobject_cast<QLabel *>(item->requestWidget(&host));
        QVERIFY(label);
        QVERIFY(label->text().contains(QStringLiteral("font-size:small")));
        QVERIFY(label->text().contains(QStringLiteral("Control-Alt-X")));
        QVERIFY(label->text().contains(QStringLiteral("⌃⎇X")));
        QSignalSpy triggered(item, &QAction::triggered);
        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(triggered.size(), 1);

        // A new shortcut that the system accepts renames the entry at once.
        delegate.model().setShortcut(Shortcut{49, Shortcut::Control | Shortcut::Alt, QStringLiteral("Space")});
        QCOMPARE(delegate.model().shortcut().name(), QStringLiteral("Control-Alt-Space"));
        QCOMPARE(item->text(), QStringLiteral("Start / finish dictation  Control-Alt-Space  ⌃⎇Space"));
        QVERIFY(label->text().contains(QStringLiteral("⌃⎇Space")));
        item->releaseWidget(label);
    }

    // "Start Tarnik when you log in" in the menu and the window: a moved tarnik's entry
    // is rewritten at start, both controls follow the file, and a change that fails
    // shows its sentence in the window.
    void loginSwitch_data()
    {
        QTest::addColumn<QByteArray>("before");  // empty: no entry
        QTest::addColumn<bool>("unwritable");
        QTest::addColumn<bool>("onAtStart");

        QTest::newRow("no entry") << QByteArray() << false << false;
        QTest::newRow("an entry for a moved tarnik")
            << QByteArray("[Desktop Entry]\nType=Application\nName=Tarnik\nExec=/gone/bin/tarnik --autostart\n")
            << false << true;
        QTest::newRow("an entry the user hid")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=/gone/bin/tarnik --autostart\nHidden=true\n")
            << false << false;
        QTest::newRow("a configuration folder that is a file") << QByteArray() << true << false;
    }

    void loginSwitch()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, unwritable);
        QFETCH(bool, onAtStart);

        SupervisorFixture f;
        f.settings->setValue(QStringLiteral("onboarded"), true);
        QTemporaryDir home;
        const QString config = home.filePath(QStringLiteral("config"));
        const QString path = config + QStringLiteral("/autostart/org.tarnik.Tarnik.desktop");
        if (unwritable) {
            QFile file(config);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (!before.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        DelegateParts parts = testParts();
        parts.autostartPath = path;
        Delegate delegate(f.values, *f.settings, true, std::move(parts));
        delegate.start();

        const auto fileText = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const QString exec = QStringLiteral("Exec=") + QCoreApplication::applicationFilePath() +
                             QStringLiteral(" --autostart\n");
        QAction *item = delegate.loginItem();
        QVERIFY(item);
        QVERIFY(menuTexts(delegate.menu()).contains(QStringLiteral("Start Tarnik when you log in")));
        delegate.showSetup();
        QCheckBox *check = delegate.window()->loginCheck();
        QVERIFY(check->isVisible());
        QCOMPARE(item->isChecked(), onAtStart);
        QCOMPARE(check->isChecked(), onAtStart);
        if (onAtStart)
            QVERIFY2(fileText().contains(exec), qPrintable(fileText()));
        else if (!before.isEmpty())
            QCOMPARE(fileText().toUtf8(), before);

        // On from the menu.
        item->trigger();
        if (unwritable) {
            QVERIFY(!item->isChecked());
            QVERIFY(!check->isChecked());
            QVERIFY(delegate.window()->loginNote()->isVisible());
            QVERIFY2(delegate.window()->loginNote()->text().startsWith(
                         QStringLiteral("Tarnik could not turn on starting at login: ")),
                     qPrintable(delegate.window()->loginNote()->text()));
            delegate.stopForQuit();
            return;
        }
        const bool on = !onAtStart;
        QCOMPARE(item->isChecked(), on);
        QCOMPARE(check->isChecked(), on);
        QCOMPARE(QFileInfo::exists(path), on);
        // Off and on again from the window.
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(check->isChecked(), !on);
        QCOMPARE(item->isChecked(), !on);
        QCOMPARE(QFileInfo::exists(path), !on);
        if (!on)
            QVERIFY2(fileText().contains(exec), qPrintable(fileText()));
        QVERIFY(!delegate.window()->loginNote()->isVisible());
        delegate.stopForQuit();
    }

    // The end of the first run offers the switch once, unticked.
    void loginOfferedAfterFirstStart()
    {
        SupervisorFixture f;
        QTemporaryDir home;
        DelegateParts parts = testParts();
        parts.autostartPath = home.filePath(QStringLiteral("autostart/org.tarnik.Tarnik.desktop"));
        Delegate delegate(f.values, *f.settings, false, std::move(parts));
        AppModel &model = delegate.model();
        model.availableMemory = [] { return std::optional<quint64>(8ull << 30); };
        delegate.start();
        QLabel *note = delegate.window()->loginNote();
        QVERIFY(!note->isVisible());

        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        QVERIFY(note->isVisible());
        QVERIFY(note->text().contains(QStringLiteral("Start Tarnik when you log in")));
        QVERIFY(!delegate.window()->loginCheck()->isChecked());
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("autostart/org.tarnik.Tarnik.desktop"))));
        delegate.stopForQuit();
    }

    // Whenever the window comes up while dictation is not ready, the grants are followed.
    // The items for cancelling and for the kept dictations: "Cancel dictation" and the
    // Escape key only while a dictation runs, the Recent entries cut to 60 characters
    // and copied whole, Copy Last Dictation, Clear Recent and the keeping switch.
    void cancelAndRecentItems()
    {
        SupervisorFixture f;
        Delegate delegate(f.values, *f.settings, false, testParts());
        AppModel &model = delegate.model();
        model.recentPath = f.recentPath();
        QDir().mkpath(QFileInfo(f.recentPath()).absolutePath());
        const QString longText = QStringLiteral("a long dictation ").repeated(6).trimmed();
        QFile recent(f.recentPath());
        QVERIFY(recent.open(QIODevice::WriteOnly));
        recent.write(QJsonDocument(QJsonArray{QJsonObject{{"time", "2026-12-16T10:00:02.000Z"}, {"text", "newest"}},
                                              QJsonObject{{"time", "2026-12-16T10:00:01.000Z"}, {"text", longText}}})
                         .toJson());
        recent.close();
        delegate.start();

        QVERIFY(!delegate.cancelItem()->isVisible());
        emit model.dictationActiveChanged(true);
        QVERIFY(delegate.cancelItem()->isVisible());
        emit model.dictationActiveChanged(false);
        QVERIFY(!delegate.cancelItem()->isVisible());

        delegate.refreshRecent();
        const QStringList entries = menuTexts(delegate.recentMenu());
        QCOMPARE(entries, (QStringList{"newest", longText.left(60) + QStringLiteral("…"), QString(),
                                       "Clear Recent", "Keep Recent Dictations"}));
        delegate.recentMenu()->actions().at(1)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), longText);
        QVERIFY(delegate.copyLastItem()->isEnabled());
        delegate.copyLastItem()->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("newest"));

        delegate.recentMenu()->actions().at(3)->trigger();  // Clear Recent
        QVERIFY(recent.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(recent.readAll()).array().size(), 0);
        recent.close();
        QCOMPARE(menuTexts(delegate.recentMenu()).first(), QStringLiteral("No recent dictations"));
        QVERIFY(!delegate.copyLastItem()->isEnabled());

        QAction *keep = delegate.recentMenu()->actions().last();
        QVERIFY(keep->isChecked());
        keep->trigger();
        QVERIFY(!model.keepRecent());
        QVERIFY(!QFile::exists(f.recentPath()));
        QVERIFY(QFile::exists(f.recentPath() + QStringLiteral(".off")));
        QTRY_VERIFY(!delegate.recentMenu()->actions().last()->isChecked());
        delegate.recentMenu()->actions().last()->trigger();
        QVERIFY(model.keepRecent());
        QVERIFY(!QFile::exists(f.recentPath() + QStringLiteral(".off")));
    }

    void windowAndPermissions_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("window");
        QTest::addColumn<bool>("polling");

        QTest::newRow("first run, nothing granted") << false << false << true << true << true;
        QTest::newRow("first run, both granted") << false << true << true << true << false;
        // Without a tray the window is the only way in, even on a quiet start.
        QTest::newRow("no tray, autostart") << true << true << false << true << false;
        QTest::newRow("tray, autostart") << true << true << true << false << false;
    }

    void windowAndPermissions()
    {
        QFETCH(bool, onboarded);
        QFETCH(bool, granted);
        QFETCH(bool, tray);
        QFETCH(bool, window);
        QFETCH(bool, polling);

        SupervisorFixture f;
        f.settings->setValue(QStringLiteral("onboarded"), onboarded);
        DelegateParts parts = testParts();
        auto *permissions = static_cast<FakePermissions *>(parts.permissions.get());
        permissions->microphone = granted;
        permissions->accessibility = granted;
        parts.trayAvailable = tray;
        Delegate delegate(f.values, *f.settings, true, std::move(parts));
        delegate.model().availableMemory = [] { return std::optional<quint64>(8ull << 30); };
        delegate.start();
        QCOMPARE(delegate.window()->isVisible(), window);
        QCOMPARE(delegate.model().permissionPolling(), polling);
        delegate.stopForQuit();
    }

    // "Vocabulary…" in the menu brings the setup window forward with its vocabulary
    // section in view and the field to add a word focused.
    void vocabularyItem()
    {
        SupervisorFixture f;
        Delegate delegate(f.values, *f.settings, false, testParts());
        delegate.start();
        SetupView *window = delegate.window();
        VocabularySection *section = window->vocabularySection();
        QVERIFY(section);
        window->hide();
        window->scrollArea()->verticalScrollBar()->setValue(0);

        QAction *item = delegate.vocabularyItem();
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Vocabulary…"));
        item->trigger();
        QVERIFY(window->isVisible());
        QWidget *viewport = window->scrollArea()->viewport();
        QTRY_VERIFY_WITH_TIMEOUT(
            viewport->rect().contains(QRect(section->mapTo(viewport, QPoint(0, 0)), section->size())), 5000);
        QCOMPARE(window->focusWidget(), section->field());
        delegate.stopForQuit();
    }

    // Becoming the active application brings the window forward only while
    // dictation is not ready.
    void activationWhileNotReady()
    {
        SupervisorFixture f;
        f.settings->setValue(QStringLiteral("onboarded"), true);
        Delegate delegate(f.values, *f.settings, true, testParts());
        delegate.model().availableMemory = [] { return std::optional<quint64>(8ull << 30); };
        delegate.start();
        QVERIFY(!delegate.window()->isVisible());
        QVERIFY(!delegate.model().ready());
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(delegate.window()->isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(delegate.model().ready(), kLaunchMs);
        delegate.window()->hide();
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(!delegate.window()->isVisible());
        delegate.stopForQuit();
    }

    // The window sits in the top-right corner of the available area.
    void placement()
    {
        SupervisorFixture f;
        Delegate delegate(f.values, *f.settings, false, testParts());
        delegate.start();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(delegate.window()->x() + delegate.window()->width(), available.x() + available.width() - 16);
        QCOMPARE(delegate.window()->y(), available.y() + 8);
    }

    // Quitting takes both engines down, once.
    void stopForQuitEndsTheEngines()
    {
        SupervisorFixture f;
        f.settings->setValue(QStringLiteral("onboarded"), true);
        Delegate delegate(f.values, *f.settings, true, testParts());
        delegate.model().availableMemory = [] { return std::optional<quint64>(8ull << 30); };
        delegate.start();
        QTRY_VERIFY_WITH_TIMEOUT(delegate.model().ready(), kLaunchMs);
        const QList<qint64> engines = f.daemonPids() + f.serverPids();
        QVERIFY(!engines.isEmpty());

        delegate.stopForQuit();
        QVERIFY(!delegate.model().ready());
        QVERIFY(SupervisorFixture::allGone(engines, 10000));
        delegate.stopForQuit();  // a second call does nothing
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tray reads the vocabulary beside the settings: never the user's own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    TestDelegate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_delegate.moc"
