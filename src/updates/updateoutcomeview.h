#pragma once
/// Shows the update controller's latest outcome in one line: "Checking for
/// updates…", the newest version with a Download button, "Tarnik is up to date."
/// or why the feed could not be read. Hidden until the first check starts. Used by
/// the updates section of the setup window and by the "Check for Updates…" window.

#include "updates/updateoutcome.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class UpdateController;

class UpdateOutcomeView final : public QWidget {
    Q_OBJECT

public:
    explicit UpdateOutcomeView(UpdateController *updates, QWidget *parent = nullptr);

    QLabel *messageLabel() const { return m_message; }
    QPushButton *downloadButton() const { return m_download; }

private:
    void display(const UpdateOutcome &outcome);
    void openDownload();

    QPointer<UpdateController> m_updates;
    QLabel *m_message;
    QPushButton *m_download;
    QUrl m_address;
};
