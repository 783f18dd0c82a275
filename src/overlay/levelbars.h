#pragma once
/// Where the level view draws its bars: 3 wide on a 5-point pitch, the group centred
/// in the view, each bar centred vertically and at least 2 high, and how opaque a bar
/// of a given level is. Plain arithmetic, no painting.

#include <QList>
#include <QRectF>
#include <QSizeF>

namespace LevelBars {

constexpr qreal barWidth = 3;
constexpr qreal pitch = 5;
constexpr qreal minimumHeight = 2;
constexpr qreal cornerRadius = 1.5;

/// One rectangle per entry of `history`, oldest leftmost, in a view of `view` size.
QList<QRectF> rects(const QSizeF &view, const QList<float> &history);
/// Opacity of the text colour for a bar of level `v`: faint when quiet, solid when loud.
qreal alpha(float v);

} // namespace LevelBars
