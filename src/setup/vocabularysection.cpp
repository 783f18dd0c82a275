/*
 * Shows the vocabulary file as a list of rows from VocabularyRows::fromText, each item holding its
 * 1-based file line under Qt::UserRole. Add, in-place edit and removal all go to VocabularyFile,
 * add by text and the other two by line number. refresh then rebuilds the whole list from the
 * file's text, as it also does on the file's changed signal. The selected line is carried across
 * each rebuild by its number. Refusals from the file show under the field, and the file's problems
 * show in a red label. m_filling keeps the rebuild's own item changes from being taken for user
 * edits.
 */
#include "setup/vocabularysection.h"

#include "setup/setuppalette.h"
#include "store/vocabularyfile.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The list is always this many rows tall; longer lists scroll.
constexpr int kVisibleRows = 6;

QLabel *wrapping(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // Word wrap makes the label's height follow its width; a size policy set after it
    // would drop that.
    label->setWordWrap(true);
    return label;
}

} // namespace

VocabularySection::VocabularySection(VocabularyFile &file, QWidget *parent)
    : QWidget(parent),
      openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      m_file(file),
      m_heading(new QLabel(QStringLiteral("Vocabulary"), this)),
      m_explanation(wrapping(
          QStringLiteral("Names and words Tarnik should write your way, one a line: the word as it should be "
                         "written (Kubernetes), or what the speech engine hears instead and the spelling you want "
                         "(cooper netties -> Kubernetes)."),
          this)),
      m_list(new QListWidget(this)),
      m_field(new QLineEdit(this)),
      m_add(new QPushButton(QStringLiteral("Add"), this)),
      m_fieldError(wrapping(QString(), this)),
      m_edit(new QPushButton(QStringLiteral("Edit"), this)),
      m_remove(new QPushButton(QStringLiteral("Remove"), this)),
      m_open(new QPushButton(QStringLiteral("Open in Editor"), this)),
      m_problems(wrapping(QString(), this)),
      m_hint(wrapping(QString(), this)),
      m_openNote(wrapping(QString(), this))
{
    // Read once and used for both the explanation and the hint line.
    const QColor secondary = SetupPalette::secondary(this);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setFont(SetupPalette::scaledFont(this, 1.2, true));
    SetupPalette::setTextColour(m_explanation, secondary);

    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing in place starts on a double click or the platform's edit key. The new text comes
    // back through itemChanged to itemEdited.
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Uniform item sizes make the fixed height below come out as whole rows.
    m_list->setUniformItemSizes(true);
    m_list->setAccessibleName(QStringLiteral("Vocabulary entries"));
    // Example: a line spacing of 17 and a frame of 1 give 6 × (17 + 6) + 2 = 140 pixels.
    m_list->setFixedHeight(kVisibleRows * (m_list->fontMetrics().lineSpacing() + 6) + 2 * m_list->frameWidth());
    // Watched for the Delete key (see eventFilter).
    m_list->installEventFilter(this);

    m_field->setPlaceholderText(QStringLiteral("Kubernetes, or cooper netties -> Kubernetes"));
    m_field->setAccessibleName(QStringLiteral("New vocabulary entry"));
    m_field->setClearButtonEnabled(true);
    // None of these takes Return from the field; Return adds through returnPressed.
    for (QPushButton *button : {m_add, m_edit, m_remove, m_open})
        button->setAutoDefault(false);

    // Error texts can be selected so they can be copied; the hint line cannot.
    for (QLabel *label : {m_fieldError, m_problems, m_openNote})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    SetupPalette::setTextColour(m_fieldError, SetupPalette::red());
    SetupPalette::setTextColour(m_problems, SetupPalette::red());
    SetupPalette::setTextColour(m_hint, secondary);
    // These labels stay hidden until there is something to say.
    m_fieldError->hide();
    m_problems->hide();
    m_openNote->hide();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(m_heading);
    column->addWidget(m_explanation);

    // The list with its buttons beside it, and the field under it with Add beside that.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(m_edit);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    buttons->addWidget(m_open);
    grid->addWidget(m_list, 0, 0);
    grid->addLayout(buttons, 0, 1);
    grid->addWidget(m_field, 1, 0);
    grid->addWidget(m_add, 1, 1);
    grid->addWidget(m_fieldError, 2, 0, 1, 2);
    // The list and field column takes all extra width; the buttons keep their size.
    grid->setColumnStretch(0, 1);
    column->addLayout(grid);
    column->addWidget(m_problems);
    column->addWidget(m_hint);
    column->addWidget(m_openNote);

    connect(m_field, &QLineEdit::returnPressed, this, &VocabularySection::addFromField);
    connect(m_add, &QPushButton::clicked, this, &VocabularySection::addFromField);
    // Add is enabled only while the field holds something other than spaces.
    connect(m_field, &QLineEdit::textChanged, this, &VocabularySection::updateButtons);
    connect(m_edit, &QPushButton::clicked, this, &VocabularySection::editSelected);
    connect(m_remove, &QPushButton::clicked, this, &VocabularySection::removeSelected);
    connect(m_open, &QPushButton::clicked, this, &VocabularySection::openInEditor);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &VocabularySection::updateButtons);
    // itemChanged also fires while refresh fills the list; itemEdited ignores those through
    // m_filling.
    connect(m_list, &QListWidget::itemChanged, this, &VocabularySection::itemEdited);
    connect(&m_file, &VocabularyFile::changed, this, &VocabularySection::refresh);
    refresh();
}

VocabularySection::~VocabularySection() = default;

void VocabularySection::refresh()
{
    // Read before the list is cleared, which drops the selection. selectLine restores it by line
    // number, or clears it when that line has gone.
    const int selected = selectedLine();
    m_rows = VocabularyRows::fromText(m_file.text());

    // Each sentence names its line; those lines are marked in the list too, with the
    // sentence as their tip.
    const QList<VocabularyProblem> problems = m_file.problems();
    // Every problem is listed in the label, including one whose line has no row.
    QStringList problemLines;
    for (const VocabularyProblem &problem : problems)
        problemLines << problem.sentence;

    // Set for the whole rebuild, so creating and flagging items is not taken for edits.
    m_filling = true;
    m_list->clear();
    for (const VocabularyRow &row : std::as_const(m_rows)) {
        auto *item = new QListWidgetItem(row.text, m_list);
        item->setData(Qt::UserRole, row.line);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        QStringList tips;
        for (const VocabularyProblem &problem : problems)
            if (problem.line == row.line)
                tips << problem.sentence;
        // Red when the line does not parse or the file names a problem on it. A broken line with
        // no problem sentence gets an empty tip.
        if (row.broken || !tips.isEmpty()) {
            item->setForeground(SetupPalette::red());
            item->setToolTip(tips.join(QLatin1Char('\n')));
        }
    }
    m_filling = false;
    selectLine(selected);

    m_problems->setText(problemLines.join(QLatin1Char('\n')));
    m_problems->setVisible(!problemLines.isEmpty());
    m_hint->setText(m_file.hintSummary());
    m_hint->setVisible(!m_hint->text().isEmpty());
    updateButtons();
}

void VocabularySection::focusField()
{
    m_field->setFocus(Qt::OtherFocusReason);
}

void VocabularySection::addFromField()
{
    // A blank field adds nothing and hides any earlier refusal.
    const QString text = m_field->text().trimmed();
    if (text.isEmpty()) {
        showFieldError(std::nullopt);
        return;
    }
    const int linesBefore = m_rows.isEmpty() ? 0 : m_rows.constLast().line;
    const std::optional<QString> error = m_file.add(text);
    showFieldError(error);
    if (error)
        return;
    m_field->clear();
    refresh(); // the file may have announced the change already; reading twice is harmless
    // The new line is the last one.
    if (!m_rows.isEmpty() && m_rows.constLast().line > linesBefore)
        selectLine(m_rows.constLast().line);
}

void VocabularySection::editSelected()
{
    // After clearSelection a current item can remain without being selected, so both are checked.
    if (QListWidgetItem *item = m_list->currentItem(); item && item->isSelected())
        m_list->editItem(item);
}

void VocabularySection::removeSelected()
{
    const int line = selectedLine();
    // 0 means nothing is selected.
    if (line <= 0)
        return;
    const std::optional<QString> error = m_file.remove(line);
    // A success hides any earlier refusal. The list is read again either way.
    showFieldError(error);
    refresh();
}

void VocabularySection::openInEditor()
{
    // When the file cannot be created, its sentence shows in red and no editor is tried.
    if (const std::optional<QString> error = m_file.ensureExists()) {
        m_openNote->setText(*error);
        SetupPalette::setTextColour(m_openNote, SetupPalette::red());
        m_openNote->show();
        return;
    }
    // An empty openUrl counts as a failure, so the note with the path shows instead.
    if (openUrl && openUrl(QUrl::fromLocalFile(m_file.path()))) {
        m_openNote->hide();
        return;
    }
    // Shown in the secondary colour, not red: the file exists, and the note only says where it is.
    m_openNote->setText(QStringLiteral("No editor opened the vocabulary file. It is at %1; open it in any text "
                                       "editor, and Tarnik picks up your changes when you save.")
                            .arg(m_file.path()));
    SetupPalette::setTextColour(m_openNote, SetupPalette::secondary(this));
    m_openNote->show();
}

bool VocabularySection::eventFilter(QObject *watched, QEvent *event)
{
    // Delete removes the selected line. While a line is edited in place its editor has
    // the focus and gets the keys, so this never cuts into an edit.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete) {
            removeSelected();
            // Consumed, so the list does not act on Delete as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VocabularySection::itemEdited(QListWidgetItem *item)
{
    if (m_filling || !item)
        return;
    const int line = item->data(Qt::UserRole).toInt();
    const QString text = item->text().trimmed();
    auto row = std::find_if(m_rows.cbegin(), m_rows.cend(), [line](const VocabularyRow &r) { return r.line == line; });
    // Nothing is written when no row has this line any more, or when the trimmed text is
    // unchanged. Example: an edit that only adds spaces around the word.
    if (row == m_rows.cend() || row->text == text)
        return;
    // Not from inside the item's own change: the refresh that follows rebuilds the list.
    QTimer::singleShot(0, this, [this, line, text] { replaceLine(line, text); });
}

void VocabularySection::replaceLine(int line, const QString &text)
{
    const std::optional<QString> error = m_file.replace(line, text);
    // Hides or shows the refusal in the same label as the add field.
    showFieldError(error);
    // On a refusal this puts the line's old text back.
    refresh();
    // refresh keeps the selection it found; this selects the edited line itself.
    selectLine(line);
}

void VocabularySection::showFieldError(const std::optional<QString> &error)
{
    m_fieldError->setText(error.value_or(QString()));
    // nullopt hides the label. Any value shows it, even an empty one.
    m_fieldError->setVisible(error.has_value());
}

void VocabularySection::selectLine(int line)
{
    // A linear search by stored line number; the first match becomes current and is scrolled into
    // view.
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        if (item->data(Qt::UserRole).toInt() == line) {
            m_list->setCurrentItem(item);
            m_list->scrollToItem(item);
            return;
        }
    }
    // No item has this line (0 included), so no row is selected.
    m_list->clearSelection();
}

int VocabularySection::selectedLine() const
{
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    // Single selection allows at most one item. Lines start at 1, so 0 can stand for none.
    return selected.isEmpty() ? 0 : selected.constFirst()->data(Qt::UserRole).toInt();
}

void VocabularySection::updateButtons()
{
    // Edit and Remove need a selected row. Add uses the same trimmed-empty test as addFromField.
    const bool selected = selectedLine() > 0;
    m_edit->setEnabled(selected);
    m_remove->setEnabled(selected);
    m_add->setEnabled(!m_field->text().trimmed().isEmpty());
}
