#include "overlay/levelview.h"

#include "overlay/levelbars.h"

#include <QPainter>
#include <algorithm>

LevelView::LevelView(QWidget *parent)
    : QWidget(parent), m_history(historyLength, 0.0f)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LevelView::setHistory(const QList<float> &history)
{
    m_history = history;
    update();
}

void LevelView::push(float level)
{
    if (!m_history.isEmpty())
        m_history.removeFirst();
    m_history.append(level);
    update();
}

void LevelView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor text = palette().color(QPalette::WindowText);
    const QList<QRectF> bars = LevelBars::rects(size(), m_history);
    for (qsizetype i = 0; i < bars.size(); ++i) {
        QColor fill = text;
        fill.setAlphaF(std::clamp(LevelBars::alpha(m_history.at(i)), 0.0, 1.0));
        painter.setBrush(fill);
        painter.drawRoundedRect(bars.at(i), LevelBars::cornerRadius, LevelBars::cornerRadius);
    }
}
