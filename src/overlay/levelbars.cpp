#include "overlay/levelbars.h"

#include <algorithm>

namespace LevelBars {

QList<QRectF> rects(const QSizeF &view, const QList<float> &history)
{
    QList<QRectF> bars;
    const qsizetype n = history.size();
    bars.reserve(n);
    const qreal left = view.width() / 2 - (pitch * n - (pitch - barWidth)) / 2;
    const qreal middle = view.height() / 2;
    for (qsizetype i = 0; i < n; ++i) {
        const qreal h = std::max(view.height() * qreal(history.at(i)), minimumHeight);
        bars.append(QRectF(left + pitch * i, middle - h / 2, barWidth, h));
    }
    return bars;
}

qreal alpha(float v)
{
    return 0.35 + 0.65 * qreal(v);
}

} // namespace LevelBars
