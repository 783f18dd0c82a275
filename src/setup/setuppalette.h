#pragma once
/// The few colours and type sizes the setup window and the model chooser share:
/// secondary and tertiary text, granted green, failure red, and the title sizes.
/// Derived from the widget's palette where the desktop theme has an opinion.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

namespace SetupPalette {

/// Text that explains rather than states: the palette's text, half-way to the window.
inline QColor secondary(const QWidget *widget)
{
    const QPalette palette = widget->palette();
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(0.62f);
    return text;
}

/// Small print under secondary text.
inline QColor tertiary(const QWidget *widget)
{
    QColor text = widget->palette().color(QPalette::WindowText);
    text.setAlphaF(0.42f);
    return text;
}

inline QColor green() { return QColor(0x1e, 0x9e, 0x4a); }
inline QColor red() { return QColor(0xd0, 0x2b, 0x2b); }
inline QColor mint() { return QColor(0x00, 0xc7, 0xbe); }

inline void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    // A label inside a button draws with the button's text role.
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

/// The application font, scaled by `factor`, optionally bold.
inline QFont scaledFont(const QWidget *widget, double factor, bool bold = false)
{
    QFont font = widget->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qRound(font.pixelSize() * factor));
    font.setBold(bold);
    return font;
}

} // namespace SetupPalette
