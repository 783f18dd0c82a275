#pragma once
/// The setup window: the first-run guide and the settings window in one. Shows the
/// served cleanup model (with the chooser behind "Change…"), the shortcut recorder,
/// both permissions, where the engines were found, what the first start downloads,
/// the supervisor's progress and status, the Start button, the way to the configuration and log folder,
/// the vocabulary once attached and, when the updater runs, the updates section. Everything it
/// shows is read from the supervisor (and the vocabulary file) and redrawn whenever they announce a
/// change. The content scrolls when the screen is shorter than it.

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class AppModel;
class LoginSwitch;
class QCheckBox;
class EnginesRow;
class TypingRow;
class ModelChooser;
class PermissionQueries;
class QLabel;
class QProgressBar;
class QPushButton;
class QComboBox;
class QScrollArea;
class VocabularyFile;
class VocabularySection;
class ShortcutRecorder;
class UpdateController;
class UpdatesSection;
struct ProcessValues;

class SetupView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 530;

    /// `updates` is null when the updater did not start; `openPrivacySettings` leads
    /// the user to where the grants are given.
    SetupView(AppModel &model, ProcessValues &values, PermissionQueries &permissions, UpdateController *updates,
              std::function<void()> openPrivacySettings, QWidget *parent = nullptr);
    ~SetupView() override;

    /// "First start downloads about <size> once and asks for permissions." for the
    /// speech model and the cleanup model of the tier served now.
    static QString firstStartText(const ProcessValues &values);

    /// Presents the model chooser over this window.
    void showModels();
    /// Creates the support directory (private) when missing and opens it.
    void openSupportDirectory();
    /// Seam: how a folder is opened (the desktop's file manager by default).
    std::function<bool(const QUrl &)> openUrl;

    QLabel *modelLine() const { return m_modelLine; }
    QPushButton *changeButton() const { return m_change; }
    ShortcutRecorder *recorder() const { return m_recorder; }
    /// Shown instead of the recorder where no global shortcut exists (else null): the
    /// explanation, the command for a desktop key and the button that copies it.
    QLabel *noShortcutText() const { return m_noShortcut; }
    QLabel *toggleCommandText() const { return m_toggleCommand; }
    QPushButton *copyCommandButton() const { return m_copyCommand; }
    QComboBox *shortcutModeChooser() const { return m_shortcutMode; }
    QLabel *microphoneGlyph() const { return m_microphoneGlyph; }
    QLabel *microphoneText() const { return m_microphoneText; }
    QLabel *accessibilityGlyph() const { return m_accessibilityGlyph; }
    QLabel *accessibilityText() const { return m_accessibilityText; }
    EnginesRow *enginesRow() const { return m_engines; }
    TypingRow *typingRow() const { return m_typing; }
    QLabel *firstStart() const { return m_firstStart; }
    QProgressBar *progressBar() const { return m_progress; }
    QProgressBar *busyIndicator() const { return m_busy; }
    QLabel *statusText() const { return m_status; }
    QPushButton *permissionsButton() const { return m_permissionsButton; }
    QPushButton *privacyButton() const { return m_privacy; }
    QPushButton *mainButton() const { return m_main; }
    QPushButton *logButton() const { return m_log; }
    /// Null without an updater.
    UpdatesSection *updatesSection() const { return m_updatesSection; }
    /// "Start Tarnik when you log in", hidden until a switch is attached; below it
    /// the sentence of a failed change, or the one-time offer after the first start.
    QCheckBox *loginCheck() const { return m_login; }
    /// "Line breaks in cleaned text", the supervisor's lineBreaks setting.
    QCheckBox *lineBreaksCheck() const { return m_lineBreaks; }
    QLabel *loginNote() const { return m_loginNote; }
    /// Shows and follows the login switch (the tray menu changes it too).
    void attachLoginSwitch(LoginSwitch *loginSwitch);
    /// The offer at the end of the first run: a line under the switch, left unticked.
    void offerLogin();
    /// The open chooser, or null.
    ModelChooser *chooser() const;

    /// Adds the "Vocabulary" section for this file (once; later calls change nothing).
    void attachVocabulary(VocabularyFile &file);
    /// Null until attached.
    VocabularySection *vocabularySection() const { return m_vocabulary; }
    /// Scrolls the vocabulary section into view and puts the focus into its field.
    void showVocabulary();

    /// What scrolls, and its height at the window's width.
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *content() const { return m_content; }
    int contentHeight() const;
    /// The tallest the window gets on its screen; the content scrolls beyond it.
    int heightLimit() const;

public slots:
    /// Re-reads everything from the supervisor and the permission queries.
    void refresh();

protected:
    /// Refits the height when a section changes size by itself (the updates outcome).
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitHeight();
    int contentHeight(int width) const;
    void scrollToVocabulary();
    void showLoginSwitch();

    AppModel &m_model;
    ProcessValues &m_values;
    PermissionQueries &m_permissions;
    std::function<void()> m_openPrivacySettings;
    QPointer<ModelChooser> m_chooser;

    QLabel *m_modelLine;
    QPushButton *m_change;
    ShortcutRecorder *m_recorder;
    QLabel *m_noShortcut = nullptr;
    QLabel *m_toggleCommand = nullptr;
    QPushButton *m_copyCommand = nullptr;
    QComboBox *m_shortcutMode;
    QLabel *m_microphoneGlyph;
    QLabel *m_microphoneText;
    QLabel *m_accessibilityGlyph;
    QLabel *m_accessibilityText;
    EnginesRow *m_engines;
    TypingRow *m_typing;
    QLabel *m_firstStart;
    QProgressBar *m_progress;
    QProgressBar *m_busy;
    QLabel *m_status;
    QPushButton *m_permissionsButton;
    QPushButton *m_privacy;
    QPushButton *m_main;
    QPushButton *m_log;
    QCheckBox *m_login;
    QCheckBox *m_lineBreaks;
    QLabel *m_loginNote;
    QPointer<LoginSwitch> m_loginSwitch;
    bool m_loginNoteIsProblem = false;
    UpdatesSection *m_updatesSection = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    int m_vocabularyIndex = 0;
    VocabularySection *m_vocabulary = nullptr;
};
