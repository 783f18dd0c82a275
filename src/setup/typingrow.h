#pragma once
/// The setup window's "Typing" row: how dictated words reach other windows here,
/// in one sentence from the typing plan ("Typing through dotool, German layout.",
/// or what to install), the two typing settings ("Fall back to the clipboard";
/// "Type the words" or "Paste them") and "Try typing", which opens a field and
/// types a test sentence into it through the chosen driver.

#include <QPointer>
#include <QWidget>

class AppModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TryTyping;

class TypingRow final : public QWidget {
    Q_OBJECT
public:
    explicit TypingRow(AppModel &model, QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }
    QCheckBox *clipboardCheck() const { return m_clipboard; }
    QComboBox *modeChooser() const { return m_mode; }
    QPushButton *tryButton() const { return m_try; }
    /// The open "Try typing" window, or null.
    TryTyping *tryWindow() const;

    void refresh();
    /// Opens (or brings forward) the "Try typing" window and starts a try.
    void tryTyping();

protected:
    /// Looks at the session again: a driver installed since shows at once.
    void showEvent(QShowEvent *event) override;

private:
    AppModel &m_model;
    QLabel *m_label;
    QCheckBox *m_clipboard;
    QComboBox *m_mode;
    QPushButton *m_try;
    QPointer<TryTyping> m_window;
};
