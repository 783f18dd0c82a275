#pragma once
/// The arithmetic of a row of key caps: every measure is a fraction of the cap size.
/// Takes the measured size of each cap's text stack and returns where the caps go.
/// No fonts, no painting.

#include <QList>
#include <QRectF>
#include <QSizeF>

namespace KeycapGeometry {

/// Symbol text size: smaller when a name sits under it, larger on the key's own cap.
qreal symbolPixels(qreal size, bool hasName);
/// Name text size under a modifier's symbol.
qreal namePixels(qreal size);
/// Corner radius of a cap.
qreal radius(qreal size);
/// The shadow's drop below each cap.
constexpr qreal shadowOffset = 1.0;

struct Row {
    QList<QRectF> caps; ///< one rectangle per cap, left to right, in row coordinates
    QSizeF size;        ///< the row's ideal size, the shadow below the caps included
};

/// Lays out caps whose text stacks measure `stacks`: each at least `size` square
/// around its stack plus 0.2 × size on each side, 0.15 × size apart, vertically
/// centred in the row.
Row row(const QList<QSizeF> &stacks, qreal size);

} // namespace KeycapGeometry
