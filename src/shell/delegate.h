#pragma once
/// The tray application: owns the supervisor, the hotkey, the updater, the tray icon
/// with its menu and the setup window; connects the supervisor's callbacks to them;
/// registers the shortcut and decides at start whether dictation starts by itself
/// and whether the setup window comes forward; hands quitting to the supervisor.
/// Main thread only.

#include "shell/delegateparts.h"

#include <QObject>
#include <QPointer>
#include <memory>

class AppModel;
class LoginSwitch;
class QAction;
class QMenu;
class QSettings;
class QSystemTrayIcon;
class SetupView;
class ToggleMenuItem;
class UpdateCheckDialog;
struct ProcessValues;

class Delegate final : public QObject {
    Q_OBJECT
public:
    /// `autostart`: this run was started by the desktop's autostart entry. Reads and
    /// removes the mark of a relaunch after an update.
    Delegate(ProcessValues &values, QSettings &settings, bool autostart, DelegateParts parts,
             QObject *parent = nullptr);
    ~Delegate() override;

    /// The whole start: the updater, the tray and its menu, the setup window, the
    /// callbacks, the shortcut and the start policy.
    void start();

    /// The command a desktop key runs to start and finish dictation, quoted for a
    /// shell when the path needs it.
    static QString toggleCommand(const QString &executable);

    AppModel &model() const { return *m_model; }
    SetupView *window() const { return m_window.get(); }
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    QMenu *menu() const { return m_menu.get(); }
    ToggleMenuItem *toggleItem() const { return m_toggleItem; }
    QAction *cancelItem() const { return m_cancelItem; }
    QAction *copyLastItem() const { return m_copyLastItem; }
    QMenu *recentMenu() const { return m_recentMenu; }
    QAction *updatesItem() const { return m_updatesItem; }
    QAction *vocabularyItem() const { return m_vocabularyItem; }
    /// "Start Tarnik when you log in" in the menu, and the switch behind it; null
    /// without an autostart path.
    QAction *loginItem() const { return m_loginItem; }
    LoginSwitch *loginSwitch() const { return m_login.get(); }
    UpdateController *updates() const { return m_parts.updates.get(); }
    bool relaunchedAfterUpdate() const { return m_relaunchedAfterUpdate; }

public slots:
    /// Brings the setup window to the front and activates it; while dictation is not
    /// ready, also follows the permissions.
    void showSetup();
    /// The setup window with its vocabulary section in view and the add field focused.
    void showVocabulary();
    /// Starts or finishes a dictation (the menu entry, the hotkey, `tarnik --toggle`).
    void toggle();
    /// Drops the dictation in progress (Escape, the menu entry, `tarnik --cancel`).
    void cancel();
    /// Puts the newest kept dictation on the clipboard.
    void copyLastDictation();
    /// Brings the menu's kept-dictation entries up to date (also done as it opens).
    void refreshRecent();
    void checkForUpdates();
    /// Asks the application to quit; aboutToQuit then reaches stopForQuit().
    void quit();
    /// Takes the engines down before the process ends.
    void stopForQuit();

private:
    // Where GNOME runs a keybinding of its own for the toggle command: lets the setup
    // window add or remove Tarnik's entry, and shows its keys.
    void offerGnomeKey();
    void refreshShortcutPathLine();
    void buildMenu();
    void buildWindow();
    void placeWindow();
    /// Shows the window without taking the focus from anything.
    void bringForward();
    void watchPermissions();
    void setToggleTitle(const Shortcut &shortcut);
    void hotkeyPressed();
    void hotkeyReleased();

    ProcessValues &m_values;
    QSettings &m_settings;
    const bool m_autostart;
    DelegateParts m_parts;
    bool m_relaunchedAfterUpdate = false;
    bool m_stoppedForQuit = false;

    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<LoginSwitch> m_login;
    std::unique_ptr<SetupView> m_window;
    QPointer<UpdateCheckDialog> m_updateDialog;
    ToggleMenuItem *m_toggleItem = nullptr;
    QAction *m_updatesItem = nullptr;
    QAction *m_vocabularyItem = nullptr;
    QAction *m_loginItem = nullptr;
    QAction *m_cancelItem = nullptr;
    QAction *m_copyLastItem = nullptr;
    QMenu *m_recentMenu = nullptr;
};
