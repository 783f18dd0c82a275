#pragma once
/// One row of the model chooser: a flat button covering the whole row, with a check
/// glyph (filled when selected), the title, the detail and, for a tier this
/// computer cannot run or that is too slow for Automatic, the reason in small
/// print. Sizes itself from its content.

#include <QAbstractButton>
#include <optional>

class QLabel;

class ModelChooserRow final : public QAbstractButton {
    Q_OBJECT
public:
    ModelChooserRow(const QString &title, const QString &detail, const std::optional<QString> &refusal,
                    QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QLabel *check() const { return m_check; }
    QLabel *title() const { return m_title; }
    QLabel *detail() const { return m_detail; }
    /// Why this tier cannot be chosen or why Automatic passes it by; null when neither.
    QLabel *refusal() const { return m_refusal; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void recolour();

    bool m_selected = false;
    bool m_hovered = false;
    QLabel *m_check;
    QLabel *m_title;
    QLabel *m_detail;
    QLabel *m_refusal = nullptr;
};
