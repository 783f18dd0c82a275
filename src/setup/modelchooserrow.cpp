#include "setup/modelchooserrow.h"

#include "setup/setuppalette.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace {
const QString kSelectedGlyph = QStringLiteral("✔");
const QString kUnselectedGlyph = QStringLiteral("○");
} // namespace

ModelChooserRow::ModelChooserRow(const QString &title, const QString &detail,
                                 const std::optional<QString> &refusal, QWidget *parent)
    : QAbstractButton(parent),
      m_check(new QLabel(kUnselectedGlyph, this)),
      m_title(new QLabel(title, this)),
      m_detail(new QLabel(detail, this))
{
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(detail);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    // The labels ignore the mouse, so a click anywhere in the row presses the row.
    for (QLabel *label : {m_check, m_title, m_detail}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setTextFormat(Qt::PlainText);
    }
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_detail->setWordWrap(true);
    m_detail->setFont(SetupPalette::scaledFont(this, 0.95));
    m_check->setFont(SetupPalette::scaledFont(this, 1.15));
    m_check->setFixedWidth(m_check->fontMetrics().horizontalAdvance(kSelectedGlyph) + 4);
    m_check->setContentsMargins(0, 2, 0, 0);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(3);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->addWidget(m_title);
    lines->addWidget(m_detail);
    if (refusal) {
        m_refusal = new QLabel(*refusal, this);
        m_refusal->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_refusal->setTextFormat(Qt::PlainText);
        m_refusal->setWordWrap(true);
        m_refusal->setFont(SetupPalette::scaledFont(this, 0.85));
        lines->addWidget(m_refusal);
    }

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(10);
    row->addWidget(m_check, 0, Qt::AlignTop);
    row->addLayout(lines, 1);
    recolour();
}

void ModelChooserRow::setSelected(bool selected)
{
    m_selected = selected;
    m_check->setText(selected ? kSelectedGlyph : kUnselectedGlyph);
    recolour();
}

void ModelChooserRow::recolour()
{
    const QWidget *reference = parentWidget() ? parentWidget() : this;
    SetupPalette::setTextColour(m_check, m_selected ? palette().color(QPalette::Highlight)
                                                    : SetupPalette::secondary(reference));
    SetupPalette::setTextColour(m_detail, SetupPalette::secondary(reference));
    if (m_refusal)
        SetupPalette::setTextColour(m_refusal, SetupPalette::tertiary(reference));
}

void ModelChooserRow::paintEvent(QPaintEvent *)
{
    // No button chrome: a faint highlight under the pointer and the focus frame.
    QPainter painter(this);
    if (m_hovered && isEnabled()) {
        QColor shade = palette().color(QPalette::Highlight);
        shade.setAlphaF(0.10f);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 6, 6);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void ModelChooserRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ModelChooserRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
