#pragma once
/// The floating status panel the supervisor shows while dictation is active: one
/// line of text with the shortcut as key caps and, while the microphone is open, the
/// level bars under it. Placed centred near the bottom of the screen under the mouse
/// pointer. Built once and reused; main thread only.
///
/// In a Wayland session whose compositor offers layer-shell the same panel is painted
/// into a picture and put on the compositor's overlay layer instead of a window. Where
/// it offers none, the panel is a window through XWayland when that exists, and
/// otherwise nothing is shown (the status still reaches the tray).

#include "supervisor/overlayport.h"

#include <memory>

class LayerShellSurface;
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
    /// The layer surface the panel is painted onto on Wayland, or null.
    LayerShellSurface *layerSurface() const { return m_layerSurface.get(); }

private:
    /// Paints the panel onto the layer surface when it is shown there.
    void present();

    std::unique_ptr<OverlayPanel> m_panel;
    OverlayLine *m_label;
    LevelView *m_meter;
    /// The panel window is never shown: painted onto the layer surface, or nowhere.
    bool m_windowless = false;
    bool m_shownOnLayer = false;
    std::unique_ptr<LayerShellSurface> m_layerSurface;
};
