#include "overlay/keycaps.h"

#include "overlay/keycapgeometry.h"
#include "overlay/pixelfont.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

Keycaps::Keycaps(const Shortcut &shortcut, qreal size, QWidget *parent)
    : QWidget(parent), m_shortcut(shortcut), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    measure();
}

void Keycaps::setShortcut(const Shortcut &shortcut)
{
    if (shortcut == m_shortcut)
        return;
    m_shortcut = shortcut;
    measure();
}

QSize Keycaps::sizeHint() const
{
    return QSize(int(std::ceil(m_ideal.width())), int(std::ceil(m_ideal.height())));
}

QSize Keycaps::minimumSizeHint() const
{
    return sizeHint();
}

QFont Keycaps::symbolFont(bool hasName) const
{
    return pixelFont(font(), KeycapGeometry::symbolPixels(m_size, hasName), QFont::Medium, this);
}

QFont Keycaps::nameFont() const
{
    return pixelFont(font(), KeycapGeometry::namePixels(m_size), QFont::Normal, this);
}

void Keycaps::measure()
{
    m_caps.clear();
    QList<QSizeF> stacks;
    const QFontMetricsF names(nameFont(), this);
    for (const auto &[symbol, name] : m_shortcut.keys()) {
        Cap cap;
        cap.symbol = symbol;
        cap.name = name;
        const QFontMetricsF symbols(symbolFont(!name.isEmpty()), this);
        cap.symbolHeight = symbols.height();
        qreal width = symbols.horizontalAdvance(symbol);
        if (!name.isEmpty()) {
            cap.nameHeight = names.height();
            width = std::max(width, names.horizontalAdvance(name));
        }
        stacks.append(QSizeF(width, cap.symbolHeight + cap.nameHeight));
        m_caps.append(cap);
    }
    const KeycapGeometry::Row row = KeycapGeometry::row(stacks, m_size);
    for (qsizetype i = 0; i < m_caps.size(); ++i)
        m_caps[i].rect = row.caps.at(i);
    m_ideal = row.size;

    setAccessibleName(m_shortcut.name());
    setFixedSize(sizeHint());
    updateGeometry();
    update();
}

void Keycaps::changeEvent(QEvent *event)
{
    // The caps are measured in the widget's font; a new font or screen resolution
    // changes every text's size.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ScreenChangeInternal)
        measure();
    QWidget::changeEvent(event);
}

void Keycaps::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = KeycapGeometry::radius(m_size);
    const QColor text = palette().color(QPalette::WindowText);
    QColor border = text;
    border.setAlphaF(0.25 * text.alphaF());
    const QColor shadow(0, 0, 0, qRound(0.15 * 255));
    const QColor background = palette().color(QPalette::Base);
    const QFont names = nameFont();

    for (const Cap &cap : std::as_const(m_caps)) {
        QPainterPath shape;
        shape.addRoundedRect(cap.rect, radius, radius);

        // A hard shadow one pixel down, covered by the cap except below its bottom edge.
        painter.fillPath(shape.translated(0, KeycapGeometry::shadowOffset), shadow);
        painter.fillPath(shape, background);

        // A one-pixel border centred on a half-pixel inset stays inside the cap.
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        const QRectF edge = cap.rect.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(edge, radius - 0.5, radius - 0.5);

        const qreal stackHeight = cap.symbolHeight + cap.nameHeight;
        const qreal top = cap.rect.center().y() - stackHeight / 2;
        painter.setPen(text);
        painter.setFont(symbolFont(!cap.name.isEmpty()));
        painter.drawText(QRectF(cap.rect.left(), top, cap.rect.width(), cap.symbolHeight),
                         Qt::AlignCenter | Qt::TextSingleLine, cap.symbol);
        if (!cap.name.isEmpty()) {
            painter.setFont(names);
            painter.drawText(QRectF(cap.rect.left(), top + cap.symbolHeight, cap.rect.width(), cap.nameHeight),
                             Qt::AlignCenter | Qt::TextSingleLine, cap.name);
        }
    }
}
