#include "overlay/overlaypanel.h"

#include <QPainter>
#include <QPainterPath>

OverlayPanel::OverlayPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                          | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput
                          // Outside the window manager's care the panel is never given the
                          // focus, is on every workspace and stays above full-screen windows.
                          | Qt::X11BypassWindowManagerHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Tarnik"));

    // A dark panel whatever the desktop's theme: light text, and key caps a shade
    // lighter than the background so they read as raised.
    QPalette colours = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Window, QColor(28, 28, 30, 230));
        colours.setColor(group, QPalette::WindowText, QColor(255, 255, 255));
        colours.setColor(group, QPalette::Base, QColor(58, 58, 62));
    }
    setPalette(colours);
}

void OverlayPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(background, palette().color(QPalette::Window));
}
