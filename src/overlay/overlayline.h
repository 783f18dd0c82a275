#pragma once
/// The overlay's one line: a prefix text, optionally the dictation shortcut as key
/// caps, and a suffix text, centred in one row in the overlay's 15-point medium
/// font. A line too long for the label is set in a smaller font first, down to 11
/// points, and only then elided. Built once; `setLine` swaps its content.

#include "shortcut/shortcut.h"

#include <QString>
#include <QWidget>
#include <optional>

class Keycaps;

class OverlayLine final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal capSize = 20;
    static constexpr qreal fontPixels = 15;
    static constexpr qreal smallestFontPixels = 11;

    explicit OverlayLine(QWidget *parent = nullptr);

    void setLine(const QString &prefix, const std::optional<Shortcut> &shortcut, const QString &suffix);

    QString prefix() const { return m_prefix; }
    std::optional<Shortcut> shortcut() const { return m_shortcut; }
    QString suffix() const { return m_suffix; }
    /// The caps widget; hidden while the line has no shortcut.
    Keycaps *keycaps() const { return m_keycaps; }
    /// The font the texts are drawn in: 15 points unless the line needs less to fit.
    QFont lineFont() const;
    qreal textPixels() const { return m_textPixels; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void place();

    QString m_prefix;
    std::optional<Shortcut> m_shortcut;
    QString m_suffix;
    Keycaps *m_keycaps;
    QRectF m_prefixRect;
    QRectF m_suffixRect;
    qreal m_textPixels = fontPixels;
};
