#include "updates/updateoutcomeview.h"

#include "updates/appcast.h"
#include "updates/updatecontroller.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

UpdateOutcomeView::UpdateOutcomeView(UpdateController *updates, QWidget *parent)
    : QWidget(parent), m_updates(updates), m_message(new QLabel(this)),
      m_download(new QPushButton(QStringLiteral("Download"), this))
{
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setTextFormat(Qt::PlainText);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_message, 1);
    row->addWidget(m_download, 0, Qt::AlignVCenter);

    connect(m_download, &QPushButton::clicked, this, &UpdateOutcomeView::openDownload);
    if (updates)
        connect(updates, &UpdateController::outcomeChanged, this, &UpdateOutcomeView::display);
    display(updates ? updates->outcome() : UpdateOutcome{});
}

void UpdateOutcomeView::display(const UpdateOutcome &outcome)
{
    setVisible(outcome.kind != UpdateOutcome::Kind::None);
    m_message->setText(outcome.message);
    m_address = outcome.kind == UpdateOutcome::Kind::UpdateAvailable ? outcome.download : QUrl();
    m_download->setVisible(Appcast::isWebAddress(m_address));
}

void UpdateOutcomeView::openDownload()
{
    // The browser downloads the release; Tarnik itself never fetches or runs it.
    if (Appcast::isWebAddress(m_address))
        QDesktopServices::openUrl(m_address);
}
