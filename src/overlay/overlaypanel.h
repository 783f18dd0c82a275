#pragma once
/// The overlay's window: a frameless, translucent, always-on-top panel that never
/// takes the keyboard focus and lets mouse clicks through to the windows under it,
/// painting its own rounded dark background. Holds no state of its own.

#include <QWidget>

class OverlayPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 20;

    explicit OverlayPanel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
