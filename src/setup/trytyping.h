#pragma once
/// "Try typing": a small window with a text field that takes the focus, then types a
/// fixed sentence into it through the driver the typing plan chose, run as the
/// speech engine runs it (same executable, arguments and layout settings), and says
/// whether exactly that sentence arrived. The sentence holds the keys that differ
/// between layouts (y/z, umlauts, accents, the euro sign, a dash). When the plan
/// pastes, the sentence goes on the clipboard and the driver presses Ctrl+V, and
/// the clipboard gets its earlier text back afterwards. Everything typed stays in
/// the field: Return does nothing there.

#include "supervisor/typingplan.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QWidget>
#include <chrono>
#include <optional>

class QLabel;
class QLineEdit;
class QProcess;
class QPushButton;
class QTimer;

class TryTyping final : public QWidget {
    Q_OBJECT
public:
    /// The sentence typed.
    static QString sentence();

    /// `environment` is where the driver is looked up and what it runs with.
    explicit TryTyping(TypingPlan::Plan plan,
                       QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                       QWidget *parent = nullptr);
    ~TryTyping() override;

    /// Clears the field, waits (bounded) for the window to be active, then types.
    void start();

    /// Seams: how long to wait for the window to become active, and for the keys
    /// to arrive once the driver has ended (the text is compared when it has been
    /// still for `settle` or this time is up).
    std::chrono::milliseconds activationLimit{std::chrono::seconds(5)};
    std::chrono::milliseconds arrivalLimit{std::chrono::seconds(10)};
    std::chrono::milliseconds settle{std::chrono::milliseconds(800)};
    /// Seam: the longest the driver may run.
    std::chrono::milliseconds driverLimit{std::chrono::seconds(20)};

    QLineEdit *field() const { return m_field; }
    QLabel *result() const { return m_result; }
    QPushButton *againButton() const { return m_again; }

    /// The sentence for what arrived: exact, or what differs and what to check.
    static QString verdict(const QString &typed, const TypingPlan::Plan &plan);

signals:
    /// The try has ended: `exact` when the sentence arrived as it is.
    void finished(bool exact);

private:
    void waitForActivation(int checksLeft);
    void runDriver();
    void driverEnded(int exitCode, bool crashed);
    void watchArrival();
    void conclude(const QString &outcome, bool exact);

    TypingPlan::Plan m_plan;
    QProcessEnvironment m_environment;
    QLineEdit *m_field;
    QLabel *m_result;
    QPushButton *m_again;
    QPointer<QProcess> m_process;
    QTimer *m_arrival = nullptr;
    QString m_lastSeen;
    qint64 m_stillSince = 0;
    qint64 m_arrivalStart = 0;
    int m_run = 0;  // numbers the tries, so a late answer of an earlier one is dropped
    std::optional<QString> m_savedClipboard;  // the clipboard's text while a paste is tried
};
