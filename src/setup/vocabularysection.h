#pragma once
/// The setup window's "Vocabulary" section: the lines of the user's word list, with
/// adding (the field, Enter adds), editing in place and removing; what is wrong with
/// the file (broken lines, entries the speech engine cannot take); how many words fit
/// in the speech hint; and "Open in Editor". It follows the file, so edits made by
/// hand elsewhere show up while the window is open. Reads and writes only through
/// VocabularyFile.

#include "setup/vocabularyrows.h"

#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class VocabularyFile;

class VocabularySection final : public QWidget {
    Q_OBJECT
public:
    explicit VocabularySection(VocabularyFile &file, QWidget *parent = nullptr);
    ~VocabularySection() override;

    /// Seam: how the file is opened (the desktop's handler for text files by default).
    std::function<bool(const QUrl &)> openUrl;

    /// The rows the list shows, in file order.
    const QList<VocabularyRow> &rows() const { return m_rows; }
    QListWidget *list() const { return m_list; }
    QLineEdit *field() const { return m_field; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *editButton() const { return m_edit; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *openButton() const { return m_open; }
    /// Under the field: why the last add, edit or removal was refused; hidden otherwise.
    QLabel *fieldError() const { return m_fieldError; }
    /// Every problem of the file, one a line; hidden when there is none.
    QLabel *problems() const { return m_problems; }
    QLabel *hintSummary() const { return m_hint; }
    /// Where the file is when no editor opened it; hidden otherwise.
    QLabel *openNote() const { return m_openNote; }

    /// Puts the keyboard focus into the add field.
    void focusField();

public slots:
    /// Re-reads the rows, problems and hint line from the file's current state.
    void refresh();
    /// Adds the field's line to the file; the field empties when the file took it.
    void addFromField();
    /// Opens the selected row for editing in place.
    void editSelected();
    void removeSelected();
    /// Creates the file when missing and opens it in the user's editor.
    void openInEditor();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void itemEdited(QListWidgetItem *item);
    void replaceLine(int line, const QString &text);
    void showFieldError(const std::optional<QString> &error);
    void selectLine(int line);
    int selectedLine() const;
    void updateButtons();

    VocabularyFile &m_file;
    QList<VocabularyRow> m_rows;
    bool m_filling = false;

    QLabel *m_heading;
    QLabel *m_explanation;
    QListWidget *m_list;
    QLineEdit *m_field;
    QPushButton *m_add;
    QLabel *m_fieldError;
    QPushButton *m_edit;
    QPushButton *m_remove;
    QPushButton *m_open;
    QLabel *m_problems;
    QLabel *m_hint;
    QLabel *m_openNote;
};
