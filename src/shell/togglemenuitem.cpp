#include "shell/togglemenuitem.h"

#include <QEnterEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionMenuItem>

namespace {

/// The entry's face: a rich-text label that looks like a menu entry.
class ToggleLabel final : public QLabel {
public:
    ToggleLabel(QWidgetAction *action, QWidget *parent) : QLabel(parent), m_action(action)
    {
        setTextFormat(Qt::RichText);
        setMouseTracking(true);
        setAutoFillBackground(true);
        setFocusPolicy(Qt::StrongFocus);
        // The menu's own entries' insets, so the text lines up with "Settings…".
        QStyleOptionMenuItem option;
        option.initFrom(parent ? parent : this);
        const int hmargin = style()->pixelMetric(QStyle::PM_MenuHMargin, &option, this);
        const int vmargin = style()->pixelMetric(QStyle::PM_MenuVMargin, &option, this);
        setContentsMargins(hmargin + 24, vmargin + 3, hmargin + 12, vmargin + 3);
        highlight(false);
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        highlight(true);
        QLabel::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        highlight(false);
        QLabel::leaveEvent(event);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Ours, so the release comes here too.
        event->setAccepted(event->button() == Qt::LeftButton);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            activate();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            activate();
        else
            QLabel::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        highlight(true);
        QLabel::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        highlight(false);
        QLabel::focusOutEvent(event);
    }

private:
    void activate()
    {
        // Close the menu first, as a plain entry does, then act.
        for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
            if (auto *menu = qobject_cast<QMenu *>(up)) {
                menu->hide();
                break;
            }
        }
        highlight(false);
        m_action->trigger();
    }
    void highlight(bool on)
    {
        QPalette palette = this->palette();
        const QPalette menu = parentWidget() ? parentWidget()->palette() : QPalette();
        palette.setColor(QPalette::Window, on ? menu.color(QPalette::Highlight) : menu.color(QPalette::Window));
        palette.setColor(QPalette::WindowText,
                         on ? menu.color(QPalette::HighlightedText) : menu.color(QPalette::WindowText));
        setPalette(palette);
    }

    QWidgetAction *m_action;
};

} // namespace

ToggleMenuItem::ToggleMenuItem(QObject *parent) : QWidgetAction(parent)
{
    setShortcut(Shortcut::defaultShortcut());
}

QString ToggleMenuItem::titleText(const Shortcut &shortcut)
{
    return QStringLiteral("Start / finish dictation  ") + shortcut.name() + QStringLiteral("  ") +
           shortcut.symbols();
}

QString ToggleMenuItem::titleHtml(const Shortcut &shortcut)
{
    return QStringLiteral("<span style=\"white-space:pre\">Start / finish dictation  %1"
                          "<span style=\"font-size:small; color:#8a8a8a\">  %2</span></span>")
        .arg(shortcut.name().toHtmlEscaped(), shortcut.symbols().toHtmlEscaped());
}

void ToggleMenuItem::setShortcut(const Shortcut &shortcut)
{
    setTitle(titleText(shortcut), titleHtml(shortcut));
}

void ToggleMenuItem::setNoShortcut()
{
    const QString title = QStringLiteral("Start / finish dictation");
    setTitle(title, title);
}

void ToggleMenuItem::setTitle(const QString &text, const QString &html)
{
    m_html = html;
    setText(text);
    if (m_label)
        m_label->setText(html);
}

QWidget *ToggleMenuItem::createWidget(QWidget *parent)
{
    auto *label = new ToggleLabel(this, parent);
    label->setText(m_html);
    m_label = label;
    connect(label, &QObject::destroyed, this, [this, label] {
        if (m_label == label)
            m_label = nullptr;
    });
    return label;
}
