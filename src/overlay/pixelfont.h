#pragma once
/// Fonts sized in the device-independent pixels the overlay's geometry is laid out
/// in, so a 15-point line keeps its proportions to a 20-point key cap whatever the
/// screen's font resolution. A plain function; no widget state.

#include <QFont>
#include <QPaintDevice>

/// `base` at `pixels` device-independent pixels and `weight`, for drawing on `device`.
inline QFont pixelFont(const QFont &base, qreal pixels, QFont::Weight weight, const QPaintDevice *device)
{
    QFont font = base;
    const int dpi = device ? device->logicalDpiY() : 96;
    font.setPointSizeF(pixels * 72.0 / (dpi > 0 ? dpi : 96));
    font.setWeight(weight);
    return font;
}
