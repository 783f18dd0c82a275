#include "overlay/keycapgeometry.h"

#include <algorithm>

namespace KeycapGeometry {

qreal symbolPixels(qreal size, bool hasName)
{
    return (hasName ? 0.42 : 0.5) * size;
}

qreal namePixels(qreal size)
{
    return 0.3 * size;
}

qreal radius(qreal size)
{
    return 0.2 * size;
}

Row row(const QList<QSizeF> &stacks, qreal size)
{
    Row result;
    result.size = QSizeF(0, 0);
    if (stacks.isEmpty())
        return result;
    const qreal inset = 0.2 * size;
    const qreal gap = 0.15 * size;

    qreal height = 0;
    for (const QSizeF &stack : stacks)
        height = std::max(height, std::max(stack.height(), size));

    qreal x = 0;
    for (const QSizeF &stack : stacks) {
        const qreal w = std::max(stack.width(), size) + 2 * inset;
        const qreal h = std::max(stack.height(), size);
        result.caps.append(QRectF(x, (height - h) / 2, w, h));
        x += w + gap;
    }
    result.size = QSizeF(x - gap, height + shadowOffset);
    return result;
}

} // namespace KeycapGeometry
