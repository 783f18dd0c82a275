#pragma once
/// The tray menu's start/finish entry: "Start / finish dictation  " with the
/// shortcut's name, then its symbols smaller and grey. A QWidgetAction, because a
/// plain menu entry cannot mix type sizes; it highlights under the pointer and
/// triggers on a click or on Return like any other entry. Where no global shortcut
/// exists it reads "Start / finish dictation" alone.

#include "shortcut/shortcut.h"

#include <QWidgetAction>

class QLabel;

class ToggleMenuItem final : public QWidgetAction {
    Q_OBJECT
public:
    explicit ToggleMenuItem(QObject *parent = nullptr);

    void setShortcut(const Shortcut &shortcut);
    /// Where the desktop lets no program register a shortcut: the title names none,
    /// since a shortcut there could not fire.
    void setNoShortcut();
    /// The title as rich text, for the label.
    static QString titleHtml(const Shortcut &shortcut);
    /// The title as plain text: "Start / finish dictation  Control-Alt-X  ⌃⎇X".
    static QString titleText(const Shortcut &shortcut);

    /// The label of the widget shown in the menu that was opened last.
    QLabel *label() const { return m_label; }

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    void setTitle(const QString &text, const QString &html);

    QString m_html;
    QLabel *m_label = nullptr;
};
