#include "overlay/linegeometry.h"

#include <algorithm>

namespace LineGeometry {

Placed place(const QSizeF &area, qreal textHeight, qreal prefixWidth,
             const std::optional<QSizeF> &caps, qreal suffixWidth)
{
    const bool hasPrefix = prefixWidth > 0;
    const bool hasSuffix = suffixWidth > 0;
    const int items = int(hasPrefix) + int(caps.has_value()) + int(hasSuffix);
    if (items == 0)
        return {};

    const qreal capsWidth = caps ? caps->width() : 0;
    const qreal gaps = spacing * (items - 1);
    const qreal texts = prefixWidth + suffixWidth;
    qreal total = texts + capsWidth + gaps;
    if (total > area.width() && texts > 0) {
        const qreal room = std::max<qreal>(area.width() - capsWidth - gaps, 0);
        const qreal share = room / texts;
        prefixWidth *= share;
        suffixWidth *= share;
        total = prefixWidth + suffixWidth + capsWidth + gaps;
    }

    Placed placed;
    const qreal middle = area.height() / 2;
    qreal x = (area.width() - total) / 2;
    if (hasPrefix) {
        placed.prefix = QRectF(x, middle - textHeight / 2, prefixWidth, textHeight);
        x += prefixWidth + spacing;
    }
    if (caps) {
        placed.caps = QRectF(QPointF(x, middle - caps->height() / 2), *caps);
        x += caps->width() + spacing;
    }
    if (hasSuffix)
        placed.suffix = QRectF(x, middle - textHeight / 2, suffixWidth, textHeight);
    return placed;
}

} // namespace LineGeometry
