#include "updates/updatessection.h"

#include "updates/updatecontroller.h"
#include "updates/updateoutcomeview.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

UpdatesSection::UpdatesSection(UpdateController *updates, QWidget *parent)
    : QWidget(parent), m_updates(updates),
      m_release(new QLabel(QStringLiteral("Tarnik %1 · checks for updates every six hours")
                               .arg(updates ? updates->releaseLabel() : QStringLiteral("0")),
                           this)),
      m_check(new QPushButton(QStringLiteral("Check Now"), this)),
      m_outcome(new UpdateOutcomeView(updates, this))
{
    auto *row = new QHBoxLayout;
    // The refresh symbol of the icon theme, when the desktop has one; the outcome
    // line below starts under the text, not under the symbol.
    int indent = 0;
    const QIcon symbol = QIcon::fromTheme(QStringLiteral("view-refresh"));
    if (!symbol.isNull()) {
        const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        auto *icon = new QLabel(this);
        icon->setPixmap(symbol.pixmap(side, side));
        row->addWidget(icon, 0, Qt::AlignVCenter);
        indent = side + qMax(0, style()->layoutSpacing(QSizePolicy::Label, QSizePolicy::Label, Qt::Horizontal));
    }
    row->addWidget(m_release, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_check, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    column->addWidget(m_outcome);
    m_outcome->setContentsMargins(indent, 0, 0, 0);

    if (updates) {
        connect(m_check, &QPushButton::clicked, updates, &UpdateController::checkNow);
        connect(updates, &UpdateController::outcomeChanged, m_check,
                [this] { m_check->setEnabled(!m_updates || !m_updates->isChecking()); });
        m_check->setEnabled(!updates->isChecking());
    } else {
        m_check->setEnabled(false);
    }
}
