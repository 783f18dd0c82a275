#pragma once
/// A shortcut drawn as a row of key caps: one cap per modifier, symbol over name,
/// then the key itself. Every measure follows the cap size (20 in the overlay, 26 in
/// the shortcut recorder). Takes its ideal size and is never stretched; to assistive
/// technology it is one element named like the shortcut (Control-Alt-X).

#include "shortcut/shortcut.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <QWidget>

class Keycaps final : public QWidget {
    Q_OBJECT
public:
    Keycaps(const Shortcut &shortcut, qreal size, QWidget *parent = nullptr);
    void setShortcut(const Shortcut &shortcut);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Cap {
        QString symbol;
        QString name;
        qreal symbolHeight = 0;
        qreal nameHeight = 0;
        QRectF rect;
    };

    void measure();
    QFont symbolFont(bool hasName) const;
    QFont nameFont() const;

    Shortcut m_shortcut;
    qreal m_size;
    QList<Cap> m_caps;
    QSizeF m_ideal;
};
