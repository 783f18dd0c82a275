#pragma once
/// Where the overlay line puts its items: the prefix text, the key caps and the
/// suffix text in a row 5 apart, the row centred in the label and each item centred
/// vertically. When the row is wider than the label the two texts give up width in
/// proportion to their lengths (they are then elided); the key caps never shrink.
/// Plain arithmetic on measured sizes.

#include <QRectF>
#include <QSizeF>
#include <optional>

namespace LineGeometry {

constexpr qreal spacing = 5;

struct Placed {
    QRectF prefix; ///< empty when there is no prefix
    QRectF caps;   ///< empty when there are no caps
    QRectF suffix; ///< empty when there is no suffix
};

/// `prefixWidth`/`suffixWidth` are the texts' natural widths (0 for an empty text),
/// `textHeight` their line height and `caps` the key caps' ideal size, if any.
Placed place(const QSizeF &area, qreal textHeight, qreal prefixWidth,
             const std::optional<QSizeF> &caps, qreal suffixWidth);

} // namespace LineGeometry
