#include "overlay/overlayline.h"

#include "overlay/keycaps.h"
#include "overlay/linegeometry.h"
#include "overlay/pixelfont.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

OverlayLine::OverlayLine(QWidget *parent)
    : QWidget(parent), m_keycaps(new Keycaps(Shortcut::defaultShortcut(), capSize, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_keycaps->hide();
    place();
}

QFont OverlayLine::lineFont() const
{
    return pixelFont(font(), m_textPixels, QFont::Medium, this);
}

void OverlayLine::setLine(const QString &prefix, const std::optional<Shortcut> &shortcut, const QString &suffix)
{
    // The supervisor shows the same line several times a second while dictating.
    if (prefix == m_prefix && shortcut == m_shortcut && suffix == m_suffix)
        return;
    m_prefix = prefix;
    m_shortcut = shortcut;
    m_suffix = suffix;
    if (shortcut)
        m_keycaps->setShortcut(*shortcut);
    m_keycaps->setVisible(shortcut.has_value());
    place();
    update();
}

void OverlayLine::place()
{
    std::optional<QSizeF> caps;
    if (m_shortcut)
        caps = QSizeF(m_keycaps->sizeHint());
    const int items = int(!m_prefix.isEmpty()) + int(caps.has_value()) + int(!m_suffix.isEmpty());
    const qreal fixed = (caps ? caps->width() : 0) + LineGeometry::spacing * std::max(items - 1, 0);

    // The whole message matters more than its size: a line wider than the label (a
    // long status in a wide desktop font) is set smaller before anything is elided.
    qreal prefixWidth = 0;
    qreal suffixWidth = 0;
    qreal textHeight = 0;
    for (m_textPixels = fontPixels;; m_textPixels -= 0.5) {
        const QFontMetricsF metrics(lineFont(), this);
        prefixWidth = m_prefix.isEmpty() ? 0 : metrics.horizontalAdvance(m_prefix);
        suffixWidth = m_suffix.isEmpty() ? 0 : metrics.horizontalAdvance(m_suffix);
        textHeight = metrics.height();
        if (prefixWidth + suffixWidth + fixed <= width() || m_textPixels <= smallestFontPixels)
            break;
    }

    const LineGeometry::Placed placed =
        LineGeometry::place(size(), textHeight, prefixWidth, caps, suffixWidth);
    m_prefixRect = placed.prefix;
    m_suffixRect = placed.suffix;
    if (m_shortcut)
        m_keycaps->move(placed.caps.topLeft().toPoint());
}

void OverlayLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void OverlayLine::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        place();
    QWidget::changeEvent(event);
}

void OverlayLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFont font = lineFont();
    painter.setFont(font);
    const QFontMetricsF metrics(font, this);
    const auto draw = [&](const QRectF &rect, const QString &text) {
        if (text.isEmpty() || rect.isEmpty())
            return;
        // A text squeezed below its natural width ends in an ellipsis instead of
        // being cut mid-letter.
        const QString shown = metrics.horizontalAdvance(text) <= rect.width() + 0.5
                                  ? text
                                  : metrics.elidedText(text, Qt::ElideRight, rect.width());
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    };
    draw(m_prefixRect, m_prefix);
    draw(m_suffixRect, m_suffix);
}
