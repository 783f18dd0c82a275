#pragma once
// Small pixel scans over a grabbed panel image: runs of opaque pixels along a row or
// a column, and the bounding box of what is drawn. Test helper only.

#include <QImage>
#include <QList>
#include <QRect>
#include <functional>

namespace ImageScan {

struct Run {
    int start;
    int length;
};

using Pick = std::function<bool(QRgb)>;

inline QList<Run> rowRuns(const QImage &image, int y, int from, int to, const Pick &pick)
{
    QList<Run> runs;
    for (int x = std::max(from, 0); x < std::min(to, image.width()); ++x) {
        if (!pick(image.pixel(x, y)))
            continue;
        if (!runs.isEmpty() && runs.last().start + runs.last().length == x)
            ++runs.last().length;
        else
            runs.append({x, 1});
    }
    return runs;
}

inline QList<Run> columnRuns(const QImage &image, int x, int from, int to, const Pick &pick)
{
    QList<Run> runs;
    for (int y = std::max(from, 0); y < std::min(to, image.height()); ++y) {
        if (!pick(image.pixel(x, y)))
            continue;
        if (!runs.isEmpty() && runs.last().start + runs.last().length == y)
            ++runs.last().length;
        else
            runs.append({y, 1});
    }
    return runs;
}

/// The smallest rectangle holding every picked pixel of `area`; null when none.
inline QRect bounds(const QImage &image, const QRect &area, const Pick &pick)
{
    QRect box;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (pick(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace ImageScan
