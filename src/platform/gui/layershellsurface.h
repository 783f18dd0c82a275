#pragma once
/// A picture on the compositor's overlay layer through the wlr layer-shell protocol,
/// for Wayland sessions without XWayland, where a Qt window cannot be placed: its own
/// connection to the compositor, a surface anchored to the bottom edge (centred) at a
/// given margin, over every window, taking no keyboard focus, with an empty input
/// region so clicks pass through to the windows under it. The caller paints, at the
/// scale this asks for so the picture stays sharp on a high-density output; this only
/// puts the pixels up. Main thread only.

#include <QImage>
#include <QObject>
#include <memory>
#include <vector>

class QSocketNotifier;
struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

class LayerShellSurface final : public QObject {
    Q_OBJECT
public:
    /// The newest protocol version this code speaks.
    static constexpr unsigned maxLayerShellVersion = 3;

    /// Connects to the compositor named by WAYLAND_DISPLAY; null when there is none
    /// or it offers no layer-shell (GNOME's Mutter, Weston).
    static std::unique_ptr<LayerShellSurface> open();
    ~LayerShellSurface() override;

    /// The device pixel ratio to paint at: the highest scale of the compositor's
    /// outputs (an output of lower scale shrinks the picture), 1 where the compositor
    /// cannot take a scaled picture.
    int scale() const;

    /// Shows `picture` (premultiplied ARGB; its device pixel ratio, a whole number,
    /// is the number of pixels per surface unit) centred on the bottom edge,
    /// `bottomMargin` surface units above it; replaces the picture when already shown.
    void show(const QImage &picture, int bottomMargin);
    /// Takes the surface off the screen.
    void hide();
    bool shown() const { return m_layer != nullptr; }
    /// The compositor has configured the surface and holds a picture for it.
    bool mapped() const { return m_mapped; }

signals:
    /// An output came, went or changed its scale: paint again at scale().
    void scaleChanged();

private:
    friend struct LayerShellListeners;
    struct Output {
        wl_output *output = nullptr;
        uint32_t name = 0;
        int scale = 1;
    };

    LayerShellSurface() = default;
    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    static void globalRemove(void *data, wl_registry *registry, uint32_t name);
    static void configure(void *data, zwlr_layer_surface_v1 *layer, uint32_t serial, uint32_t width, uint32_t height);
    static void closed(void *data, zwlr_layer_surface_v1 *layer);
    static void bufferRelease(void *data, wl_buffer *buffer);
    static void outputScale(void *data, wl_output *output, int32_t factor);
    static void outputDone(void *data, wl_output *output);

    void attachPending();
    wl_buffer *createBuffer(const QImage &picture);
    void dispatch();
    void flush();
    void noteScale();

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_compositor *m_compositor = nullptr;
    wl_shm *m_shm = nullptr;
    zwlr_layer_shell_v1 *m_layerShell = nullptr;
    wl_surface *m_surface = nullptr;
    zwlr_layer_surface_v1 *m_layer = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    bool m_configured = false;
    bool m_mapped = false;
    std::vector<Output> m_outputs;
    int m_announcedScale = 1;
    QSize m_size;      // in surface units
    QImage m_pending;
    int m_pendingScale = 1;
};
