#pragma once
/// The setup window's line on how the shortcut reaches Tarnik on this desktop ("Shortcut:
/// KDE global shortcuts. ..."), and, where Tarnik can add a key to the desktop's own
/// keyboard settings (GNOME), the button that adds it or takes it out again, with the
/// sentence of a failure.

#include <QWidget>

class AppModel;
class QLabel;
class QPushButton;

class ShortcutPathRow final : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutPathRow(AppModel &model, QWidget *parent = nullptr);

    QLabel *line() const { return m_line; }
    /// Null where the desktop has no key Tarnik can add.
    QPushButton *desktopKeyButton() const { return m_button; }

private:
    void refresh();

    AppModel &m_model;
    QLabel *m_line;
    QLabel *m_problem;
    QPushButton *m_button = nullptr;
};
