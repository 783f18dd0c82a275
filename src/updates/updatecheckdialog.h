#pragma once
/// The small window behind the tray's "Check for Updates…": it starts a check when
/// presented and shows the outcome with the same view as the setup window's
/// updates section, with a Download button when a newer version exists.

#include <QDialog>
#include <QPointer>

class UpdateController;
class UpdateOutcomeView;

class UpdateCheckDialog final : public QDialog {
    Q_OBJECT

public:
    explicit UpdateCheckDialog(UpdateController *updates, QWidget *parent = nullptr);

    /// Starts a check and brings the window to the front.
    void present();
    UpdateOutcomeView *outcomeView() const { return m_outcome; }

private:
    QPointer<UpdateController> m_updates;
    UpdateOutcomeView *m_outcome;
};
