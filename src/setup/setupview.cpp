#include "setup/setupview.h"

#include "catalogue/memorybudget.h"
#include "setup/enginesrow.h"
#include "setup/typingrow.h"
#include "setup/modelchooser.h"
#include "setup/setuppalette.h"
#include "setup/shortcutpathrow.h"
#include "setup/vocabularysection.h"
#include "shell/loginswitch.h"
#include "shortcut/gui/shortcutrecorder.h"
#include "store/modelstore.h"
#include "store/processvalues.h"
#include "supervisor/appmodel.h"
#include "supervisor/permissionqueries.h"
#include "updates/updatessection.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kGrantedGlyph = QStringLiteral("✔");
const QString kMissingGlyph = QStringLiteral("○");

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QString SetupView::firstStartText(const ProcessValues &values)
{
    return QStringLiteral("First start downloads about %1 once and asks for permissions.")
        .arg(gigabytes(values.spec.whisper.bytes + values.models->tier.cleanup.bytes));
}

SetupView::SetupView(AppModel &model, ProcessValues &values, PermissionQueries &permissions,
                     UpdateController *updates, std::function<void()> openPrivacySettings, QWidget *parent)
    : QWidget(parent),
      openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      m_model(model),
      m_values(values),
      m_permissions(permissions),
      m_openPrivacySettings(std::move(openPrivacySettings))
{
    setWindowTitle(QStringLiteral("Tarnik"));
    const QIcon appIcon(values.resources + QStringLiteral("/icons/tarnik.png"));
    setWindowIcon(appIcon);
    setFixedWidth(kWidth);
    const QColor secondary = SetupPalette::secondary(this);

    // Everything scrolls inside the window, so a screen shorter than the content still
    // reaches the last section.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);
    m_content = new QWidget;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(20);

    // 1 to 3: who we are.
    auto *icon = new QLabel(this);
    icon->setPixmap(appIcon.pixmap(48, 48));
    icon->setFixedSize(48, 48);
    column->addWidget(icon);
    auto *title = plainLabel(QStringLiteral("Your voice. Your computer."), this);
    QFont titleFont = font();
    // 30 on the screen, whatever the desktop's dots per inch.
    titleFont.setPixelSize(30);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setWordWrap(true);
    column->addWidget(title);
    auto *subtitle = plainLabel(
        QStringLiteral("Local dictation, with your words cleaned up and typed wherever you're working."), this);
    subtitle->setWordWrap(true);
    subtitle->setFont(SetupPalette::scaledFont(this, 1.2));
    SetupPalette::setTextColour(subtitle, secondary);
    column->addWidget(subtitle);
    column->addWidget(divider(this));

    // 5: the model row.
    auto *modelRow = new QHBoxLayout;
    modelRow->setSpacing(6);
    auto *sparkles = plainLabel(QStringLiteral("✦"), this);
    SetupPalette::setTextColour(sparkles, palette().color(QPalette::Highlight));
    sparkles->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_modelLine = plainLabel(QString(), this);
    m_change = new QPushButton(QStringLiteral("Change…"), this);
    m_change->setAutoDefault(false);
    modelRow->addWidget(sparkles, 0, Qt::AlignVCenter);
    modelRow->addWidget(m_modelLine, 0, Qt::AlignVCenter);
    modelRow->addStretch(1);
    modelRow->addWidget(m_change, 0, Qt::AlignVCenter);
    column->addLayout(modelRow);
    connect(m_change, &QPushButton::clicked, this, &SetupView::showModels);

    // 6: the shortcut recorder; the model decides whether a new shortcut is taken.
    m_recorder = new ShortcutRecorder(
        model.shortcut(), [this](const Shortcut &shortcut) { m_model.setShortcut(shortcut); }, this);
    column->addWidget(m_recorder);
    connect(&model, &AppModel::shortcutChanged, m_recorder,
            [this] { m_recorder->setShortcut(m_model.shortcut()); });
    // How the shortcut works; holding needs a desktop that reports the keys' release.
    m_shortcutMode = new QComboBox(this);
    m_shortcutMode->addItem(QStringLiteral("Press to start and finish"), QStringLiteral("toggle"));
    m_shortcutMode->addItem(QStringLiteral("Hold to talk"), QStringLiteral("hold"));
    m_shortcutMode->setCurrentIndex(m_shortcutMode->findData(model.shortcutMode()));
    m_shortcutMode->setVisible(model.holdOffered);
    connect(m_shortcutMode, &QComboBox::activated, this,
            [this] { m_model.setShortcutMode(m_shortcutMode->currentData().toString()); });
    connect(&model, &AppModel::shortcutModeChanged, m_shortcutMode,
            [this] { m_shortcutMode->setCurrentIndex(m_shortcutMode->findData(m_model.shortcutMode())); });
    // Beside it, whether the cleaned text may break lines: a terminal reads each line
    // break as Enter, so users who dictate there turn them off and get spaces instead.
    m_lineBreaks = new QCheckBox(QStringLiteral("Line breaks in cleaned text"), this);
    m_lineBreaks->setChecked(model.lineBreaks());
    m_lineBreaks->setToolTip(QStringLiteral("Turn this off if you dictate into a terminal, where a line break "
                                            "is Enter: every line break and tab is then typed as a space."));
    connect(m_lineBreaks, &QCheckBox::clicked, this, [this](bool on) { m_model.setLineBreaks(on); });
    connect(&model, &AppModel::lineBreaksChanged, m_lineBreaks,
            [this] { m_lineBreaks->setChecked(m_model.lineBreaks()); });
    auto *dictationRow = new QHBoxLayout;
    dictationRow->addWidget(m_shortcutMode, 0, Qt::AlignVCenter);
    // In the chooser's place where holding cannot work: why, and what the key does.
    if (!model.holdOffered) {
        auto *pressesOnly = plainLabel(QStringLiteral("This desktop reports presses only, so the shortcut starts "
                                                      "and finishes dictation."), this);
        pressesOnly->setWordWrap(true);
        dictationRow->addWidget(pressesOnly, 1, Qt::AlignVCenter);
    }
    dictationRow->addStretch(1);
    dictationRow->addWidget(m_lineBreaks, 0, Qt::AlignVCenter);
    column->addLayout(dictationRow);
    // Where the desktop lets no program register a shortcut the recorder has nothing
    // to record: its place says so and offers the command for a desktop key instead.
    if (!model.toggleCommand.isEmpty()) {
        m_recorder->hide();
        m_noShortcut = plainLabel(AppModel::noGlobalShortcutText(model.toggleCommand), this);
        m_noShortcut->setWordWrap(true);
        m_noShortcut->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        column->addWidget(m_noShortcut);
        auto *commandRow = new QHBoxLayout;
        commandRow->setSpacing(6);
        m_toggleCommand = plainLabel(model.toggleCommand, this);
        m_toggleCommand->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_toggleCommand->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_toggleCommand->setWordWrap(true);
        m_copyCommand = new QPushButton(QStringLiteral("Copy"), this);
        m_copyCommand->setAutoDefault(false);
        commandRow->addWidget(m_toggleCommand, 1, Qt::AlignVCenter);
        commandRow->addWidget(m_copyCommand, 0, Qt::AlignVCenter);
        column->addLayout(commandRow);
        connect(m_copyCommand, &QPushButton::clicked, this,
                [this] { QGuiApplication::clipboard()->setText(m_model.toggleCommand); });
    }
    // How the shortcut reaches Tarnik here, and the key Tarnik can add on GNOME.
    column->addWidget(new ShortcutPathRow(model, this));
    column->addWidget(divider(this));

    // 8, 9: the two grants.
    auto permissionRow = [this, column](QLabel *&glyph, QLabel *&text) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        glyph = plainLabel(kMissingGlyph, this);
        text = plainLabel(QString(), this);
        text->setWordWrap(true);
        row->addWidget(glyph, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        column->addLayout(row);
    };
    permissionRow(m_microphoneGlyph, m_microphoneText);
    permissionRow(m_accessibilityGlyph, m_accessibilityText);
    m_typing = new TypingRow(model, this);
    column->addWidget(m_typing);

    // Where the two engines were found.
    m_engines = new EnginesRow(values.engines, this);
    column->addWidget(m_engines);

    // 10: what the first start costs.
    m_firstStart = plainLabel(QString(), this);
    m_firstStart->setWordWrap(true);
    m_firstStart->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    SetupPalette::setTextColour(m_firstStart, secondary);
    column->addWidget(m_firstStart);

    // 11: progress, determinate when a fraction is known.
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    column->addWidget(m_progress);
    m_busy = new QProgressBar(this);
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedWidth(96);
    m_busy->setMaximumHeight(10);
    column->addWidget(m_busy);

    // 12: the status, which the user can select and copy.
    m_status = plainLabel(QString(), this);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    column->addWidget(m_status);

    // 13: the buttons.
    auto *buttons = new QHBoxLayout;
    m_permissionsButton = new QPushButton(QStringLiteral("Permissions"), this);
    m_privacy = new QPushButton(QStringLiteral("Permission Help"), this);
    m_main = new QPushButton(QStringLiteral("Start"), this);
    for (QPushButton *button : {m_permissionsButton, m_privacy})
        button->setAutoDefault(false);
    m_main->setDefault(true);
    QFont mainFont = m_main->font();
    mainFont.setBold(true);
    m_main->setFont(mainFont);
    buttons->addWidget(m_permissionsButton);
    buttons->addWidget(m_privacy);
    buttons->addStretch(1);
    buttons->addWidget(m_main);
    column->addLayout(buttons);
    connect(m_permissionsButton, &QPushButton::clicked, this, [this] { m_model.permissions(); });
    connect(m_privacy, &QPushButton::clicked, this, [this] {
        if (m_openPrivacySettings)
            m_openPrivacySettings();
    });
    connect(m_main, &QPushButton::clicked, this, [this] { m_model.start(); });

    // 14: the folder with the configuration and the log, as a link.
    m_log = new QPushButton(QStringLiteral("Open configuration and diagnostic log"), this);
    m_log->setFlat(true);
    m_log->setAutoDefault(false);
    m_log->setCursor(Qt::PointingHandCursor);
    m_log->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; "
                                        "text-align: left; }"));
    m_log->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addWidget(m_log, 0, Qt::AlignLeft);
    connect(m_log, &QPushButton::clicked, this, &SetupView::openSupportDirectory);

    // The login switch, shown once the tray application attaches it.
    m_login = new QCheckBox(QStringLiteral("Start Tarnik when you log in"), this);
    m_login->setVisible(false);
    column->addWidget(m_login, 0, Qt::AlignLeft);
    m_loginNote = plainLabel(QString(), this);
    m_loginNote->setWordWrap(true);
    m_loginNote->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_loginNote->setVisible(false);
    column->addWidget(m_loginNote);
    connect(m_login, &QCheckBox::clicked, this, [this](bool on) {
        if (m_loginSwitch)
            m_loginSwitch->set(on);
    });

    // The vocabulary goes here once attached.
    m_vocabularyIndex = column->count();

    // 15: updates, only with a running updater.
    if (updates) {
        column->addWidget(divider(this));
        m_updatesSection = new UpdatesSection(updates, this);
        column->addWidget(m_updatesSection);
    }

    for (auto signal : {&AppModel::statusChanged, &AppModel::busyChanged, &AppModel::readyChanged,
                        &AppModel::failedChanged, &AppModel::progressChanged, &AppModel::choiceChanged,
                        &AppModel::shortcutChanged, &AppModel::permissionsChanged})
        connect(&model, signal, this, &SetupView::refresh);
    m_scroll->setWidget(m_content);
    m_content->installEventFilter(this);
    refresh();
}

SetupView::~SetupView() = default;

ModelChooser *SetupView::chooser() const
{
    return m_chooser.data();
}

void SetupView::refresh()
{
    const QColor secondary = SetupPalette::secondary(this);
    m_modelLine->setText(m_model.modelLine());

    auto showGrant = [&](QLabel *glyph, QLabel *text, bool granted, const QString &name, const QString &missing) {
        glyph->setText(granted ? kGrantedGlyph : kMissingGlyph);
        text->setText(name + (granted ? QStringLiteral("granted") : missing));
        const QColor colour = granted ? SetupPalette::green() : secondary;
        SetupPalette::setTextColour(glyph, colour);
        SetupPalette::setTextColour(text, colour);
    };
    showGrant(m_microphoneGlyph, m_microphoneText, m_permissions.microphoneGranted(), QStringLiteral("Microphone "),
              QStringLiteral("not granted"));
    showGrant(m_accessibilityGlyph, m_accessibilityText, m_permissions.accessibilityGranted(),
              QStringLiteral("Typing "), QStringLiteral("not granted (needed to type into other apps)"));

    m_engines->refresh();
    m_firstStart->setText(firstStartText(m_values));

    const std::optional<double> progress = m_model.progress();
    m_progress->setVisible(progress.has_value());
    if (progress)
        m_progress->setValue(qBound(0, qRound(*progress * 1000), 1000));
    m_busy->setVisible(!progress && m_model.busy());

    m_status->setText(m_model.status());
    SetupPalette::setTextColour(m_status, m_model.failed() ? SetupPalette::red() : secondary);

    m_main->setText(m_model.ready() ? QStringLiteral("Ready") : QStringLiteral("Start"));
    m_main->setEnabled(!m_model.busy() && !m_model.ready());

    fitHeight();
}

void SetupView::attachLoginSwitch(LoginSwitch *loginSwitch)
{
    m_loginSwitch = loginSwitch;
    m_login->setVisible(loginSwitch != nullptr);
    if (loginSwitch)
        connect(loginSwitch, &LoginSwitch::changed, this, &SetupView::showLoginSwitch, Qt::UniqueConnection);
    showLoginSwitch();
}

void SetupView::offerLogin()
{
    if (!m_loginSwitch || m_loginSwitch->isOn() || !m_loginSwitch->problem().isEmpty())
        return;
    m_loginNote->setText(
        QStringLiteral("Tarnik is set up. Tick \u201cStart Tarnik when you log in\u201d to have dictation ready "
                       "whenever you log in; you can change it here or in the tray menu at any time."));
    SetupPalette::setTextColour(m_loginNote, SetupPalette::secondary(this));
    m_loginNote->setVisible(true);
    m_loginNoteIsProblem = false;
    fitHeight();
}

void SetupView::showLoginSwitch()
{
    if (!m_loginSwitch) {
        m_loginNote->setVisible(false);
        fitHeight();
        return;
    }
    m_login->setChecked(m_loginSwitch->isOn());
    const QString problem = m_loginSwitch->problem();
    if (!problem.isEmpty()) {
        m_loginNote->setText(problem);
        SetupPalette::setTextColour(m_loginNote, SetupPalette::red());
        m_loginNote->setVisible(true);
        m_loginNoteIsProblem = true;
    } else if (m_loginNoteIsProblem || m_login->isChecked()) {
        // A failure put right, or the offer taken up.
        m_loginNote->setVisible(false);
        m_loginNoteIsProblem = false;
    }
    fitHeight();
}

int SetupView::contentHeight(int width) const
{
    QLayout *column = m_content->layout();
    column->activate();
    return column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
}

int SetupView::contentHeight() const
{
    return contentHeight(kWidth);
}

int SetupView::heightLimit() const
{
    QScreen *shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shownOn || shownOn->availableGeometry().isEmpty())
        return QWIDGETSIZE_MAX;
    // Room for the title bar and the gap the window keeps below the top of the screen.
    return qMax(200, shownOn->availableGeometry().height() - 48);
}

void SetupView::fitHeight()
{
    // The width is fixed; the height follows the wrapped texts and the shown rows, up
    // to what the screen holds (the rest scrolls, a scroll bar's width narrower).
    const int full = contentHeight(kWidth);
    const int limit = heightLimit();
    const int height = qMin(full, limit);
    const int needed = full <= limit
                           ? full
                           : contentHeight(kWidth - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll));
    // The scroll area asks the content for its minimum height, which wrapped texts
    // overstate (they measure it at a narrower width): tell it the height at this one.
    if (m_content->minimumHeight() != needed)
        m_content->setMinimumHeight(needed);
    // Off whenever everything fits: a scroll bar shown once (while the window was still
    // being sized) would otherwise keep itself, the narrower content being taller.
    m_scroll->setVerticalScrollBarPolicy(full <= limit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (height != minimumHeight() || height != maximumHeight())
        setFixedHeight(height);
}

bool SetupView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    return handled;
}

bool SetupView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        fitHeight();
    return QWidget::eventFilter(watched, event);
}

void SetupView::attachVocabulary(VocabularyFile &file)
{
    if (m_vocabulary)
        return;
    auto *column = static_cast<QVBoxLayout *>(m_content->layout());
    column->insertWidget(m_vocabularyIndex, divider(m_content));
    m_vocabulary = new VocabularySection(file, m_content);
    // One way out to the desktop for the whole window.
    m_vocabulary->openUrl = [this](const QUrl &url) { return openUrl && openUrl(url); };
    column->insertWidget(m_vocabularyIndex + 1, m_vocabulary);
    fitHeight();
}

void SetupView::showVocabulary()
{
    if (!m_vocabulary)
        return;
    scrollToVocabulary();
    m_vocabulary->focusField();
    // A window shown a moment ago may not have its final height yet: once more when it has.
    QTimer::singleShot(0, this, &SetupView::scrollToVocabulary);
}

void SetupView::scrollToVocabulary()
{
    if (!m_vocabulary)
        return;
    m_content->layout()->activate();
    m_scroll->ensureWidgetVisible(m_vocabulary, 0, 30);
}

void SetupView::showModels()
{
    if (!m_chooser) {
        m_chooser = new ModelChooser(m_model, m_values, this);
        m_chooser->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_chooser->adjustSize();
    m_chooser->open();
    m_chooser->raise();
}

void SetupView::openSupportDirectory()
{
    const QString support = m_values.support;
    if (!QFileInfo::exists(support) && QDir().mkpath(support))
        QFile::setPermissions(support, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (openUrl)
        openUrl(QUrl::fromLocalFile(support));
}
