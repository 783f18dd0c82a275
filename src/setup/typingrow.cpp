/*
 * Keeps the setup window's typing row in step with the AppModel. refresh reads the model's typing
 * plan and both typing settings back into the widgets, runs once at construction and again on
 * every typingChanged, and hides the whole row while the model has no plan. The mode chooser and
 * the check box only write their setting to the model. Each showing of the row asks the model to
 * check typing again, and "Try Typing" opens a new TryTyping window for the plan of that moment.
 */
#include "setup/typingrow.h"

#include "setup/setuppalette.h"
#include "setup/trytyping.h"
#include "supervisor/appmodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TypingRow::TypingRow(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_label);

    auto *controls = new QHBoxLayout;
    m_mode = new QComboBox(this);
    // Each item carries the value passed to setPasteWords: index 0 holds false (type), index 1
    // holds true (paste). This matches the index refresh picks from pasteWords().
    m_mode->addItem(QStringLiteral("Type the words"), false);
    m_mode->addItem(QStringLiteral("Paste them"), true);
    m_mode->setToolTip(QStringLiteral("Pasting is quicker for long texts and keeps your clipboard, but a terminal "
                                      "wants Ctrl+Shift+V rather than Ctrl+V."));
    m_clipboard = new QCheckBox(QStringLiteral("Fall back to the clipboard"), this);
    m_clipboard->setToolTip(QStringLiteral("When nothing can type here, put the words on the clipboard to paste "
                                           "yourself."));
    m_try = new QPushButton(QStringLiteral("Try Typing"), this);
    // Not made the default button when it has the focus, so Return does not start a try by itself.
    m_try->setAutoDefault(false);
    controls->addWidget(m_mode, 0, Qt::AlignVCenter);
    controls->addWidget(m_clipboard, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    controls->addWidget(m_try, 0, Qt::AlignVCenter);
    column->addLayout(controls);

    // activated comes only from the user's choice, not from setCurrentIndex in refresh, so refresh
    // never writes the setting back to the model.
    connect(m_mode, &QComboBox::activated, this, [this] { m_model.setPasteWords(m_mode->currentData().toBool()); });
    // clicked, unlike toggled, is not emitted by setChecked in refresh.
    connect(m_clipboard, &QCheckBox::clicked, this, [this](bool on) { m_model.setClipboardFallback(on); });
    connect(m_try, &QPushButton::clicked, this, &TypingRow::tryTyping);
    connect(&model, &AppModel::typingChanged, this, &TypingRow::refresh);
    refresh();
}

void TypingRow::refresh()
{
    const std::optional<TypingPlan::Plan> &plan = m_model.typingPlan();
    // Both settings are set even when there is no plan, so they are already right when the row
    // shows again.
    m_mode->setCurrentIndex(m_model.pasteWords() ? 1 : 0);
    m_clipboard->setChecked(m_model.clipboardFallback());
    setVisible(plan.has_value());
    if (!plan)
        return;
    m_label->setText(plan->line());
    // A plan that can only use the clipboard is shown in red, and the try button is disabled
    // because no driver can type.
    SetupPalette::setTextColour(m_label, plan->clipboardOnly() ? SetupPalette::red() : SetupPalette::secondary(this));
    m_try->setEnabled(!plan->clipboardOnly());
}

void TypingRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model.checkTyping();
}

TryTyping *TypingRow::tryWindow() const
{
    return m_window.data();
}

void TypingRow::tryTyping()
{
    const std::optional<TypingPlan::Plan> &plan = m_model.typingPlan();
    if (!plan)
        return;
    // Any earlier window is closed before a new one takes its place. m_window is a QPointer, so it
    // reads null once that window is deleted.
    if (m_window)
        m_window->close();
    // Made without a parent, so it is a top-level window of its own.
    m_window = new TryTyping(*plan);
    m_window->start();
}
