#pragma once
/// The setup window's section about updates: "Tarnik <release> · checks for updates
/// every six hours" with a "Check Now" button, and below it what the last check
/// found. Shown only when the update controller started.

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class UpdateController;
class UpdateOutcomeView;

class UpdatesSection final : public QWidget {
    Q_OBJECT

public:
    explicit UpdatesSection(UpdateController *updates, QWidget *parent = nullptr);

    QLabel *releaseText() const { return m_release; }
    QPushButton *checkButton() const { return m_check; }
    UpdateOutcomeView *outcomeView() const { return m_outcome; }

private:
    QPointer<UpdateController> m_updates;
    QLabel *m_release;
    QPushButton *m_check;
    UpdateOutcomeView *m_outcome;
};
