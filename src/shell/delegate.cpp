#include "shell/delegate.h"

#include "setup/setupview.h"
#include "shell/startpolicy.h"
#include "shell/togglemenuitem.h"
#include "store/processvalues.h"
#include "supervisor/appmodel.h"
#include "updates/updatecheckdialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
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
    if (m_parts.hotkey)
        m_parts.hotkey->onPress = nullptr;
    m_model->registerShortcut = nullptr;
    m_model->onSetupNeeded = nullptr;
    delete m_updateDialog;
    if (m_tray)
        m_tray->hide();
}

void Delegate::start()
{
    if (m_parts.updates && !m_parts.updates->start())
        m_parts.updates.reset();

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
            self->toggle();
    };
    m_model->registerShortcut = [self](const Shortcut &shortcut) {
        if (!self)
            return false;
        const bool accepted = self->m_parts.hotkey->registerShortcut(shortcut);
        if (accepted)
            self->setToggleTitle(shortcut);
        return accepted;
    };

    const bool accepted = m_parts.hotkey->registerShortcut(m_model->shortcut());
    const bool onboarded = m_settings.value(QStringLiteral("onboarded"), false).toBool();
    StartPolicy policy = StartPolicy::decide(accepted, onboarded, m_autostart || m_relaunchedAfterUpdate);
    // Without a tray the window is the only way in.
    if (!m_parts.trayAvailable)
        policy.showWindow = true;

    qCInfo(lcShell, "start: shortcut %s, onboarded %d, quiet %d", accepted ? "registered" : "taken", onboarded,
           m_autostart || m_relaunchedAfterUpdate);
    if (policy.shortcutTaken)
        m_model->shortcutRefusedAtStart();
    if (policy.startDictation)
        m_model->start();
    if (policy.showWindow)
        showSetup();
}

void Delegate::buildMenu()
{
    m_menu = std::make_unique<QMenu>();
    m_toggleItem = new ToggleMenuItem(m_menu.get());
    setToggleTitle(m_model->shortcut());
    connect(m_toggleItem, &QAction::triggered, this, &Delegate::toggle);
    m_menu->addAction(m_toggleItem);
    m_menu->addAction(QStringLiteral("Settings…"), this, &Delegate::showSetup);
    if (m_parts.updates)
        m_updatesItem = m_menu->addAction(QStringLiteral("Check for Updates…"), this, &Delegate::checkForUpdates);
    m_menu->addAction(QStringLiteral("Quit Tarnik"), this, &Delegate::quit);
}

void Delegate::buildWindow()
{
    m_window = std::make_unique<SetupView>(*m_model, m_values, *m_parts.permissions, m_parts.updates.get(),
                                           m_parts.openPrivacySettings);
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
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (!m_model->ready())
        watchPermissions();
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
    if (m_toggleItem)
        m_toggleItem->setShortcut(shortcut);
}
