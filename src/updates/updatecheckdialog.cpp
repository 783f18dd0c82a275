#include "updates/updatecheckdialog.h"

#include "updates/updatecontroller.h"
#include "updates/updateoutcomeview.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

UpdateCheckDialog::UpdateCheckDialog(UpdateController *updates, QWidget *parent)
    : QDialog(parent), m_updates(updates), m_outcome(new UpdateOutcomeView(updates, this))
{
    setWindowTitle(QStringLiteral("Check for Updates"));
    setMinimumWidth(380);

    auto *heading = new QLabel(QStringLiteral("Tarnik %1").arg(updates ? updates->releaseLabel() : QStringLiteral("0")),
                               this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *column = new QVBoxLayout(this);
    column->addWidget(heading);
    column->addWidget(m_outcome);
    column->addStretch(1);
    column->addWidget(buttons);
}

void UpdateCheckDialog::present()
{
    if (m_updates)
        m_updates->checkNow();
    show();
    raise();
    activateWindow();
}
