#include "shell/delegate.h"

#include "platform/appid.h"
#include "platform/gui/gnomekeybinding.h"
#include "platform/gui/shortcutfacts.h"
#include "setup/setupview.h"
#include "shell/loginswitch.h"
#include "shell/startpolicy.h"
#include "shell/togglemenuitem.h"
#include "store/processvalues.h"
#include "supervisor/appmodel.h"
#include "supervisor/recentdictations.h"
#include "updates/updatecheckdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QTimer>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {

Q_LOGGING_CATEGORY(lcShell, "tarnik.shell", QtWarningMsg)

} // namespace

Delegate::Delegate(ProcessValues &values, QSettings &settings, bool autostart, DelegateParts parts,
                   QObject *parent)
    : QObject(parent),
      m_values(values),
      m_settings(settings),
      m_autostart(autostart),
      m_parts(std::move(parts)),
      m_relaunchedAfterUpdate(UpdateController::takeRelaunchMark(settings)),
      m_model(std::make_unique<AppModel>(values, settings, *m_parts.overlay, *m_parts.meter, *m_parts.permissions))
{
    connect(m_model.get(), &AppModel::statusChanged, this,
            [this] { qCInfo(lcShell, "status: %s", qUtf8Printable(m_model->status())); });
}

Delegate::~Delegate()
{
    // Nothing that outlives this object may call back into it.
    if (m_parts.hotkey) {
        m_parts.hotkey->onPress = nullptr;
        m_parts.hotkey->onRelease = nullptr;
        m_parts.hotkey->onCancel = nullptr;
    }
    m_model->registerShortcut = nullptr;
    m_model->refusalUnconfirmed = nullptr;
    m_model->setDesktopKey = nullptr;
    m_model->onSetupNeeded = nullptr;
    delete m_updateDialog;
    if (m_tray)
        m_tray->hide();
}

void Delegate::start()
{
    // Registered first: where the desktop's portal binds nothing the registrar falls
    // back to another way, which decides what the window offers.
    const bool registered = m_parts.hotkey->offersGlobalShortcut()
        && m_parts.hotkey->registerShortcut(m_model->shortcut());

    // Holding to talk needs the release of the keys, which not every desktop reports;
    // where none is, the setup window does not offer it.
    m_model->holdOffered = m_parts.hotkey->reportsRelease();
    // Known before the window is built, so its Typing row has something to say.
    m_model->typingFacts = m_parts.typingFacts;
    m_model->checkTyping();

    if (m_parts.updates && !m_parts.updates->start())
        m_parts.updates.reset();

    // Known before the window is built: it shows the command in the recorder's place.
    const bool globalShortcut = m_parts.hotkey->offersGlobalShortcut();
    if (!globalShortcut)
        m_model->toggleCommand = toggleCommand(QCoreApplication::applicationFilePath());
    if (m_parts.hotkey->path() == ShortcutPath::GnomeKeybinding)
        offerGnomeKey();
    refreshShortcutPathLine();
    qCInfo(lcShell, "shortcut path: %s", qUtf8Printable(shortcutPathName(m_parts.hotkey->path())));

    // A login entry left from a tarnik that has moved since is pointed at this one.
    if (!m_parts.autostartPath.isEmpty()) {
        m_login = std::make_unique<LoginSwitch>(m_parts.autostartPath, QCoreApplication::applicationFilePath(),
                                                QStringLiteral(TARNIK_APP_ID));
        m_login->refresh();
        if (!m_login->problem().isEmpty())
            qCWarning(lcShell, "%s", qUtf8Printable(m_login->problem()));
    }

    buildMenu();
    // Made even when no tray host runs yet: one that starts later (a panel coming up
    // after the autostart entries) still gets the icon.
    {
        m_tray = std::make_unique<QSystemTrayIcon>(QIcon(m_values.resources + QStringLiteral("/icons/tarnik.png")));
        m_tray->setToolTip(QStringLiteral("Tarnik"));
        m_tray->setContextMenu(m_menu.get());
        // A left click opens the same menu, as on a menu bar.
        connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && m_menu && m_tray)
                m_menu->popup(m_tray->geometry().bottomLeft());
        });
        m_tray->show();
    }

    buildWindow();
    placeWindow();
    if (m_login)
        m_window->attachLoginSwitch(m_login.get());

    QPointer<Delegate> self(this);
    m_model->onSetupNeeded = [self] {
        if (self)
            self->showSetup();
    };
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && !m_model->ready())
            bringForward();
    });
    m_parts.hotkey->onPress = [self] {
        if (self)
            self->hotkeyPressed();
    };
    m_parts.hotkey->onRelease = [self] {
        if (self)
            self->hotkeyReleased();
    };
    m_parts.hotkey->onCancel = [self] {
        if (self)
            self->cancel();
    };
    // Escape is Tarnik's only while a dictation runs; the rest of the time it belongs
    // to the focused application.
    connect(m_model.get(), &AppModel::dictationActiveChanged, this, [this](bool active) {
        m_parts.hotkey->setCancelKeyActive(active);
        if (m_cancelItem)
            m_cancelItem->setVisible(active);
    });
    // Where nothing can be registered there is nothing to register: a changed
    // shortcut is only kept.
    if (globalShortcut) {
        m_model->registerShortcut = [self](const Shortcut &shortcut) {
            if (!self)
                return false;
            const bool accepted = self->m_parts.hotkey->registerShortcut(shortcut);
            if (accepted)
                self->setToggleTitle(shortcut);
            return accepted;
        };
        m_model->refusalUnconfirmed = [self] {
            return self && self->m_parts.hotkey->lastRefusal() == HotkeyRegistrar::Refusal::NotConfirmed;
        };
    }

    StartPolicy::Hotkey hotkey = StartPolicy::Hotkey::NotOffered;
    if (globalShortcut)
        hotkey = registered ? StartPolicy::Hotkey::Registered : StartPolicy::Hotkey::Taken;
    // A key of the desktop's own that Tarnik added works like a registered one.
    else if (!m_model->desktopKeys().isEmpty())
        hotkey = StartPolicy::Hotkey::Registered;
    const bool onboarded = m_settings.value(QStringLiteral("onboarded"), false).toBool();
    // The end of the first run (the first start that gets ready) offers the login
    // switch once, unticked.
    if (!onboarded && m_login) {
        auto offered = std::make_shared<QMetaObject::Connection>();
        *offered = connect(m_model.get(), &AppModel::readyChanged, this, [this, offered] {
            if (!m_model->ready())
                return;
            disconnect(*offered);
            m_window->offerLogin();
        });
    }
    StartPolicy policy = StartPolicy::decide(hotkey, onboarded, m_autostart || m_relaunchedAfterUpdate);
    // Without a tray the window is the only way in.
    if (!m_parts.trayAvailable)
        policy.showWindow = true;

    static const char *const hotkeyWords[] = {"registered", "taken", "not offered on this desktop"};
    const bool unconfirmed = hotkey == StartPolicy::Hotkey::Taken &&
                             m_parts.hotkey->lastRefusal() == HotkeyRegistrar::Refusal::NotConfirmed;
    qCInfo(lcShell, "start: shortcut %s, onboarded %d, quiet %d",
           unconfirmed ? "not confirmed by the desktop" : hotkeyWords[int(hotkey)], onboarded,
           m_autostart || m_relaunchedAfterUpdate);
    if (policy.shortcutTaken)
        m_model->shortcutRefusedAtStart();
    if (policy.noGlobalShortcut)
        m_model->noGlobalShortcutAtStart();
    if (policy.startDictation)
        m_model->start();
    if (policy.showWindow)
        showSetup();
}

void Delegate::offerGnomeKey()
{
    const QString command = m_model->toggleCommand;
    // An entry left from a tarnik that has moved since runs this one from now on.
    GnomeKeybinding::pointAt(command);
    const auto showEntry = [this] {
        const std::optional<GnomeKeybinding::Entry> entry = GnomeKeybinding::find();
        m_parts.hotkey->setGnomeEntry(entry.has_value());
        // An entry whose keys were cleared in GNOME Settings runs nothing: adding it
        // again gives it keys.
        m_model->setDesktopKeys(entry ? GnomeKeybinding::keysName(entry->binding) : QString());
        refreshShortcutPathLine();
    };
    showEntry();
    QPointer<Delegate> self(this);
    m_model->setDesktopKey = [self, command, showEntry](bool add, QString *error) {
        if (!self)
            return false;
        bool done = false;
        if (add) {
            const std::optional<QString> binding = GnomeKeybinding::accelerator(self->m_model->shortcut());
            if (!binding) {
                *error = self->m_model->shortcut().name()
                    + QStringLiteral(" cannot be a GNOME keyboard shortcut; choose the keys in GNOME Settings.");
                return false;
            }
            done = GnomeKeybinding::add(command, *binding, error);
        } else {
            done = GnomeKeybinding::remove(error);
        }
        showEntry();
        return done;
    };
}

void Delegate::refreshShortcutPathLine()
{
    const QString keys = m_model->desktopKeys().isEmpty() ? m_model->shortcut().name() : m_model->desktopKeys();
    const QString command = m_model->toggleCommand.isEmpty() ? QStringLiteral("tarnik --toggle") : m_model->toggleCommand;
    m_model->shortcutPathLine = shortcutPathLine(m_parts.hotkey->path(), m_parts.hotkey->pathAdvice(keys, command));
    emit m_model->desktopKeysChanged();
}

QString Delegate::toggleCommand(const QString &executable)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
    QString path = executable;
    if (!plain.match(path).hasMatch())
        path = QLatin1Char('\'') + path.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
    return path + QStringLiteral(" --toggle");
}

void Delegate::buildMenu()
{
    m_menu = std::make_unique<QMenu>();
    m_toggleItem = new ToggleMenuItem(m_menu.get());
    setToggleTitle(m_model->shortcut());
    connect(m_toggleItem, &QAction::triggered, this, &Delegate::toggle);
    m_menu->addAction(m_toggleItem);
    m_cancelItem = m_menu->addAction(QStringLiteral("Cancel dictation"), this, &Delegate::cancel);
    m_cancelItem->setVisible(m_model->dictationActive());
    m_copyLastItem = m_menu->addAction(QStringLiteral("Copy Last Dictation"), this, &Delegate::copyLastDictation);
    m_recentMenu = m_menu->addMenu(QStringLiteral("Recent"));
    connect(m_menu.get(), &QMenu::aboutToShow, this, &Delegate::refreshRecent);
    refreshRecent();
    if (m_login) {
        m_loginItem = m_menu->addAction(QStringLiteral("Start Tarnik when you log in"));
        m_loginItem->setCheckable(true);
        m_loginItem->setChecked(m_login->isOn());
        connect(m_loginItem, &QAction::triggered, this, [this](bool on) {
            m_login->set(on);
            // The sentence of a failure shows in the setup window.
            if (!m_login->problem().isEmpty())
                showSetup();
        });
        connect(m_login.get(), &LoginSwitch::changed, m_loginItem,
                [this] { m_loginItem->setChecked(m_login->isOn()); });
        // The desktop's own settings may have switched the entry off meanwhile.
        connect(m_menu.get(), &QMenu::aboutToShow, m_loginItem, [this] { m_loginItem->setChecked(m_login->isOn()); });
    }
    m_menu->addAction(QStringLiteral("Settings…"), this, &Delegate::showSetup);
    m_vocabularyItem = m_menu->addAction(QStringLiteral("Vocabulary…"), this, &Delegate::showVocabulary);
    if (m_parts.updates)
        m_updatesItem = m_menu->addAction(QStringLiteral("Check for Updates…"), this, &Delegate::checkForUpdates);
    m_menu->addAction(QStringLiteral("Quit Tarnik"), this, &Delegate::quit);
}

void Delegate::buildWindow()
{
    m_window = std::make_unique<SetupView>(*m_model, m_values, *m_parts.permissions, m_parts.updates.get(),
                                           m_parts.openPrivacySettings);
    m_window->attachVocabulary(m_model->vocabulary());
}

void Delegate::placeWindow()
{
    // Near the tray: the top-right corner of the primary screen's available area.
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return; // the window manager centres it
    }
    const QRect available = screen->availableGeometry();
    if (available.isEmpty()) {
        m_window->move(screen->geometry().center() - m_window->rect().center());
        return;
    }
    m_window->move(available.x() + available.width() - m_window->width() - 16, available.y() + 8);
}

void Delegate::bringForward()
{
    if (!m_window)
        return;
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    m_window->show();
    m_window->raise();
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void Delegate::showSetup()
{
    if (!m_window)
        return;
    qCInfo(lcShell, "showing the setup window");
    if (m_login)
        m_window->attachLoginSwitch(m_login.get());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (!m_model->ready())
        watchPermissions();
}

void Delegate::showVocabulary()
{
    showSetup();
    if (m_window)
        m_window->showVocabulary();
}

void Delegate::watchPermissions()
{
    m_model->watchPermissions();
}

void Delegate::toggle()
{
    qCInfo(lcShell, "toggling dictation");
    m_model->toggle();
}

void Delegate::cancel()
{
    qCInfo(lcShell, "cancelling dictation");
    m_model->cancel();
}

void Delegate::hotkeyPressed()
{
    if (m_model->holdToTalk())
        m_model->holdPressed();
    else
        toggle();
}

void Delegate::hotkeyReleased()
{
    if (m_model->holdToTalk())
        m_model->holdReleased();
}

void Delegate::copyLastDictation()
{
    const QList<RecentDictations::Entry> entries = RecentDictations::read(m_model->recentPath);
    if (!entries.isEmpty())
        QGuiApplication::clipboard()->setText(entries.constFirst().text);
}

void Delegate::refreshRecent()
{
    if (!m_recentMenu)
        return;
    const QList<RecentDictations::Entry> entries =
        m_model->keepRecent() ? RecentDictations::read(m_model->recentPath) : QList<RecentDictations::Entry>();
    m_copyLastItem->setEnabled(!entries.isEmpty());
    m_recentMenu->clear();
    for (const RecentDictations::Entry &entry : entries) {
        const QString text = entry.text;
        QAction *item = m_recentMenu->addAction(RecentDictations::preview(text), this,
                                                [text] { QGuiApplication::clipboard()->setText(text); });
        if (entry.time.isValid())
            item->setToolTip(QLocale().toString(entry.time.toLocalTime(), QLocale::ShortFormat));
    }
    if (entries.isEmpty())
        m_recentMenu->addAction(QStringLiteral("No recent dictations"))->setEnabled(false);
    m_recentMenu->addSeparator();
    QAction *clear = m_recentMenu->addAction(QStringLiteral("Clear Recent"), this, [this] {
        RecentDictations::clear(m_model->recentPath);
        refreshRecent();
    });
    clear->setEnabled(!entries.isEmpty());
    QAction *keep = m_recentMenu->addAction(QStringLiteral("Keep Recent Dictations"));
    keep->setCheckable(true);
    keep->setChecked(m_model->keepRecent());
    connect(keep, &QAction::toggled, this, [this](bool on) {
        m_model->setKeepRecent(on);
        // Not from inside the menu's own signal: the entry would delete itself.
        QTimer::singleShot(0, this, &Delegate::refreshRecent);
    });
}

void Delegate::checkForUpdates()
{
    if (!m_parts.updates)
        return;
    if (!m_updateDialog)
        m_updateDialog = new UpdateCheckDialog(m_parts.updates.get());
    m_updateDialog->present();
}

void Delegate::quit()
{
    QCoreApplication::quit();
}

void Delegate::stopForQuit()
{
    if (m_stoppedForQuit)
        return;
    m_stoppedForQuit = true;
    qCInfo(lcShell, "quitting: stopping dictation");
    m_model->stopForQuit();
}

void Delegate::setToggleTitle(const Shortcut &shortcut)
{
    if (!m_toggleItem)
        return;
    if (m_model->toggleCommand.isEmpty())
        m_toggleItem->setShortcut(shortcut);
    else
        m_toggleItem->setNoShortcut();
}
