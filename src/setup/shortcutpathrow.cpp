/*
 * Shows the model's shortcutPathLine and, only when the model offers setDesktopKey, a button that
 * adds a desktop key when none exists and removes it otherwise. A click calls setDesktopKey and
 * shows its error sentence under the row, or hides it on success. Both the click and the model's
 * desktopKeysChanged signal lead to refresh, which redraws the line and the button caption.
 */
#include "setup/shortcutpathrow.h"

#include "setup/setuppalette.h"
#include "supervisor/appmodel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ShortcutPathRow::ShortcutPathRow(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_line(new QLabel(this)), m_problem(new QLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    m_line->setWordWrap(true);
    m_line->setTextFormat(Qt::PlainText);
    m_line->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    SetupPalette::setTextColour(m_line, SetupPalette::secondary(this));
    row->addWidget(m_line, 1, Qt::AlignVCenter);
    // m_button stays null unless the model provides setDesktopKey; refresh and desktopKeyButton
    // rely on that.
    if (m_model.setDesktopKey) {
        m_button = new QPushButton(this);
        m_button->setAutoDefault(false);
        row->addWidget(m_button, 0, Qt::AlignVCenter);
        connect(m_button, &QPushButton::clicked, this, [this] {
            QString error;
            // The direction follows the current keys: no desktop key means add, any key means
            // remove, matching the caption set in refresh.
            const bool add = m_model.desktopKeys().isEmpty();
            // Success clears the text, so an earlier failure sentence disappears.
            m_problem->setText(m_model.setDesktopKey(add, &error) ? QString() : error);
            m_problem->setVisible(!m_problem->text().isEmpty());
            refresh();
        });
    }
    column->addLayout(row);
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->hide();
    column->addWidget(m_problem);
    connect(&m_model, &AppModel::desktopKeysChanged, this, &ShortcutPathRow::refresh);
    refresh();
}

void ShortcutPathRow::refresh()
{
    m_line->setText(m_model.shortcutPathLine);
    // The row stays visible while it has a line or a button; with an empty line and no button it
    // hides entirely.
    setVisible(!m_model.shortcutPathLine.isEmpty() || m_button);
    if (m_button)
        m_button->setText(m_model.desktopKeys().isEmpty() ? QStringLiteral("Add to GNOME keyboard shortcuts")
                                                          : QStringLiteral("Remove"));
}
