#pragma once
/// The floating status panel the supervisor shows while dictation is active: one
/// line of text with the shortcut as key caps and, while the microphone is open, the
/// level bars under it. Placed centred near the bottom of the screen under the mouse
/// pointer. Built once and reused; main thread only.

#include "supervisor/overlayport.h"

#include <memory>

class LevelView;
class OverlayLine;
class OverlayPanel;
class QWidget;

class Overlay final : public OverlayPort {
public:
    static constexpr int width = 360;
    static constexpr int heightWithoutMeter = 56;
    static constexpr int heightWithMeter = 92;
    /// Distance between the panel's bottom edge and the bottom of the screen's
    /// available area (above any panel or dock).
    static constexpr int bottomMargin = 65;

    Overlay();
    ~Overlay() override;

    void show(const QString &prefix, const std::optional<Shortcut> &keys, const QString &suffix) override;
    void layout() override;
    void orderOut() override;

    bool meterVisible() const override;
    void setMeterVisible(bool visible) override;
    void clearMeterHistory() override;
    void pushLevel(float level) override;

    QWidget *panel() const;
    OverlayLine *label() const { return m_label; }
    LevelView *meter() const { return m_meter; }

private:
    std::unique_ptr<OverlayPanel> m_panel;
    OverlayLine *m_label;
    LevelView *m_meter;
};
