/*
 * Shows a picture as a click-through overlay on its own Wayland connection, using the wlr
 * layer-shell protocol. open binds the compositor, shm, the layer shell and any outputs that
 * report a scale, then hands the connection's fd to a QSocketNotifier so that dispatch runs the
 * static callbacks from Qt's event loop. show creates the layer surface on first use and commits
 * it empty. The compositor's configure then attaches the pending picture through a fresh
 * shared-memory buffer, and later calls to show attach it directly. Output scales are tracked so
 * that scaleChanged fires when the highest scale changes.
 */
#include "platform/gui/layershellsurface.h"

// The generated C header names a parameter "namespace".
#define namespace namespace_
#include "layer-shell-client.h"
#undef namespace

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// Only warnings show by default; the info lines need the category to be enabled.
Q_LOGGING_CATEGORY(lcLayer, "tarnik.overlay", QtWarningMsg)

} // namespace

// The protocol's listener tables, pointing at the private callbacks.
struct LayerShellListeners {
    static const wl_registry_listener registry;
    static const zwlr_layer_surface_v1_listener layer;
    static const wl_buffer_listener buffer;
    static const wl_output_listener output;
};

// Returns null when there is no Wayland display or the compositor lacks any of the three required
// globals. In that case the partly built object is destroyed, and its destructor releases whatever
// was bound.
std::unique_ptr<LayerShellSurface> LayerShellSurface::open()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return nullptr;
    std::unique_ptr<LayerShellSurface> surface(new LayerShellSurface);
    surface->m_display = display;
    surface->m_registry = wl_display_get_registry(display);
    wl_registry_add_listener(surface->m_registry, &LayerShellListeners::registry, surface.get());
    // The first round trip delivers every global event, so global() has run for each of them
    // before these checks.
    if (wl_display_roundtrip(display) < 0 || !surface->m_compositor || !surface->m_shm || !surface->m_layerShell) {
        qCInfo(lcLayer, "the compositor offers no layer-shell: no overlay");
        return nullptr;
    }
    // The outputs bound in the first round trip describe themselves in the second.
    wl_display_roundtrip(display);
    // Remembered so that noteScale emits only when the scale really changes.
    surface->m_announcedScale = surface->scale();
    qCInfo(lcLayer, "the overlay is drawn at scale %d", surface->m_announcedScale);
    // The destructor deletes the notifier before the display disconnects, because it watches the
    // display's own fd.
    surface->m_notifier = new QSocketNotifier(wl_display_get_fd(display), QSocketNotifier::Read, surface.get());
    QObject::connect(surface->m_notifier, &QSocketNotifier::activated, surface.get(), &LayerShellSurface::dispatch);
    return surface;
}

// Tears down in reverse order of creation: the surface and layer through hide, then the bound
// globals, the registry and the notifier. The connection closes last, after the destroy requests
// have been flushed.
LayerShellSurface::~LayerShellSurface()
{
    hide();
    for (const Output &output : m_outputs)
        wl_output_destroy(output.output);
    if (m_layerShell)
        zwlr_layer_shell_v1_destroy(m_layerShell);
    if (m_shm)
        wl_shm_destroy(m_shm);
    if (m_compositor)
        wl_compositor_destroy(m_compositor);
    if (m_registry)
        wl_registry_destroy(m_registry);
    delete m_notifier;
    if (m_display) {
        wl_display_flush(m_display);
        wl_display_disconnect(m_display);
    }
}

// Binds each global at the highest version this code uses: the compositor up to 4, shm at 1, and
// the layer shell up to maxLayerShellVersion. Outputs older than the scale event are skipped, and
// each kept output counts as scale 1 until it reports its scale.
void LayerShellSurface::global(void *data, wl_registry *registry, uint32_t name, const char *interface,
                               uint32_t version)
{
    auto *self = static_cast<LayerShellSurface *>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        self->m_compositor = static_cast<wl_compositor *>(
            wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        self->m_shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        self->m_layerShell = static_cast<zwlr_layer_shell_v1 *>(wl_registry_bind(
            registry, name, &zwlr_layer_shell_v1_interface, std::min(version, maxLayerShellVersion)));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= WL_OUTPUT_SCALE_SINCE_VERSION) {
        auto *output = static_cast<wl_output *>(
            wl_registry_bind(registry, name, &wl_output_interface, WL_OUTPUT_SCALE_SINCE_VERSION));
        wl_output_add_listener(output, &LayerShellListeners::output, self);
        self->m_outputs.push_back({output, name, 1});
    }
}

// Only outputs are removed here; once an output is gone it no longer counts towards the scale,
// which may then drop.
void LayerShellSurface::globalRemove(void *data, wl_registry *, uint32_t name)
{
    auto *self = static_cast<LayerShellSurface *>(data);
    const auto gone = std::find_if(self->m_outputs.begin(), self->m_outputs.end(),
                                   [name](const Output &output) { return output.name == name; });
    if (gone == self->m_outputs.end())
        return;
    wl_output_destroy(gone->output);
    self->m_outputs.erase(gone);
    self->noteScale();
}

// Stores the factor, never below 1. The change is announced only on the output's done event that
// follows.
void LayerShellSurface::outputScale(void *data, wl_output *output, int32_t factor)
{
    auto *self = static_cast<LayerShellSurface *>(data);
    for (Output &entry : self->m_outputs) {
        if (entry.output == output)
            entry.scale = std::max(1, factor);
    }
}

void LayerShellSurface::outputDone(void *data, wl_output *)
{
    static_cast<LayerShellSurface *>(data)->noteScale();
}

// Returns the highest scale of any known output, so outputs at 1 and 2 give 2. Returns 1 when the
// compositor's version cannot set a buffer scale.
int LayerShellSurface::scale() const
{
    // Surfaces take the version of the compositor they come from.
    if (!m_compositor || wl_proxy_get_version(reinterpret_cast<wl_proxy *>(m_compositor)) <
                             WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        return 1;
    int highest = 1;
    for (const Output &output : m_outputs)
        highest = std::max(highest, output.scale);
    return highest;
}

void LayerShellSurface::noteScale()
{
    const int now = scale();
    if (now == m_announcedScale)
        return;
    m_announcedScale = now;
    qCInfo(lcLayer, "the overlay is drawn at scale %d", now);
    emit scaleChanged();
}

// Listener tables are positional, so the function pointers must follow the protocol's event order.
const wl_registry_listener LayerShellListeners::registry = {&LayerShellSurface::global,
                                                            &LayerShellSurface::globalRemove};
const zwlr_layer_surface_v1_listener LayerShellListeners::layer = {&LayerShellSurface::configure,
                                                                    &LayerShellSurface::closed};
const wl_buffer_listener LayerShellListeners::buffer = {&LayerShellSurface::bufferRelease};
// Only done and scale are handled; geometry, mode, name and description go to empty lambdas.
const wl_output_listener LayerShellListeners::output = {
    [](void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *, const char *, int32_t) {},
    [](void *, wl_output *, uint32_t, int32_t, int32_t, int32_t) {},
    &LayerShellSurface::outputDone,
    &LayerShellSurface::outputScale,
    [](void *, wl_output *, const char *) {},
    [](void *, wl_output *, const char *) {}};

// The picture's device pixel ratio, rounded and at least 1, becomes the buffer scale, and the
// surface size is the image size divided by it. For example, a 400x100 image at ratio 2 gives a
// 200x50 surface at scale 2. bottomMargin is applied only when the layer surface is created.
void LayerShellSurface::show(const QImage &picture, int bottomMargin)
{
    // Converted so that createBuffer can copy scan lines straight into ARGB8888.
    m_pending = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_pendingScale = std::max(1, qRound(picture.devicePixelRatio()));
    const QSize size = m_pending.size() / m_pendingScale;
    if (!m_layer) {
        m_surface = wl_compositor_create_surface(m_compositor);
        // Clicks pass through: the surface takes no pointer or touch input anywhere.
        wl_region *nothing = wl_compositor_create_region(m_compositor);
        wl_surface_set_input_region(m_surface, nothing);
        wl_region_destroy(nothing);
        // A null output lets the compositor choose the output.
        m_layer = zwlr_layer_shell_v1_get_layer_surface(m_layerShell, m_surface, nullptr,
                                                        ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "tarnik-overlay");
        zwlr_layer_surface_v1_add_listener(m_layer, &LayerShellListeners::layer, this);
        zwlr_layer_surface_v1_set_anchor(m_layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM);
        zwlr_layer_surface_v1_set_margin(m_layer, 0, 0, bottomMargin, 0);
        // A value of -1 keeps the surface from being moved by other surfaces' exclusive zones,
        // such as panels.
        zwlr_layer_surface_v1_set_exclusive_zone(m_layer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(m_layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        m_size = size;
        zwlr_layer_surface_v1_set_size(m_layer, m_size.width(), m_size.height());
        m_configured = false;
        m_mapped = false;
        // The first commit carries no picture; the compositor answers with a configure.
        wl_surface_commit(m_surface);
        flush();
        return;
    }
    // Layer-surface state is double-buffered, so the new size applies with the next commit.
    if (size != m_size) {
        m_size = size;
        zwlr_layer_surface_v1_set_size(m_layer, m_size.width(), m_size.height());
    }
    // Before the first configure, the picture stays pending and configure attaches it.
    if (m_configured)
        attachPending();
}

// Drops the pending picture and destroys the layer and the surface, so the next show starts again
// with an unconfigured surface.
void LayerShellSurface::hide()
{
    m_pending = QImage();
    if (m_layer) {
        zwlr_layer_surface_v1_destroy(m_layer);
        m_layer = nullptr;
    }
    if (m_surface) {
        wl_surface_destroy(m_surface);
        m_surface = nullptr;
    }
    m_configured = false;
    m_mapped = false;
    flush();
}

// The configure must be acknowledged before a buffer is attached; every configure reattaches the
// current picture as a new buffer.
void LayerShellSurface::configure(void *data, zwlr_layer_surface_v1 *layer, uint32_t serial, uint32_t, uint32_t)
{
    auto *self = static_cast<LayerShellSurface *>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    self->m_configured = true;
    self->attachPending();
}

void LayerShellSurface::closed(void *data, zwlr_layer_surface_v1 *)
{
    // The compositor took the surface away (its output went); the next show makes a new one.
    static_cast<LayerShellSurface *>(data)->hide();
}

// Each buffer is attached once, so it is destroyed as soon as the compositor releases it.
void LayerShellSurface::bufferRelease(void *, wl_buffer *buffer)
{
    wl_buffer_destroy(buffer);
}

// Creates a fresh buffer for every attach and sets the buffer scale only where the surface's
// version supports it. Damage is given in surface coordinates, which is the logical size.
void LayerShellSurface::attachPending()
{
    if (!m_surface || m_pending.isNull())
        return;
    wl_buffer *buffer = createBuffer(m_pending);
    if (!buffer)
        return;
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy *>(m_surface)) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        wl_surface_set_buffer_scale(m_surface, m_pendingScale);
    wl_surface_attach(m_surface, buffer, 0, 0);
    wl_surface_damage(m_surface, 0, 0, m_size.width(), m_size.height());
    wl_surface_commit(m_surface);
    m_mapped = true;
    flush();
}

wl_buffer *LayerShellSurface::createBuffer(const QImage &picture)
{
    // Four bytes per pixel with no padding, so a 200x50 picture takes 800-byte rows and 40000
    // bytes in all.
    const int stride = picture.width() * 4;
    const int bytes = stride * picture.height();
    // An anonymous memory file that the compositor maps through the pool.
    const int fd = memfd_create("tarnik-overlay", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (ftruncate(fd, bytes) != 0) {
        ::close(fd);
        return nullptr;
    }
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    // QImage's premultiplied ARGB32 is the compositor's ARGB8888 on a little-endian machine.
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(static_cast<char *>(memory) + y * stride, picture.constScanLine(y), stride);
    // The mapping is no longer needed once the pixels are copied; the compositor maps the fd on
    // its own side.
    munmap(memory, bytes);
    wl_shm_pool *pool = wl_shm_create_pool(m_shm, fd, bytes);
    wl_buffer *buffer =
        wl_shm_pool_create_buffer(pool, 0, picture.width(), picture.height(), stride, WL_SHM_FORMAT_ARGB8888);
    // Buffers made from a pool stay valid after the pool is destroyed and the fd is closed.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    wl_buffer_add_listener(buffer, &LayerShellListeners::buffer, this);
    return buffer;
}

// Runs when the display fd is readable and dispatches the pending events. On error the notifier
// stops, and the surface pointers are dropped without destroy requests, because the connection can
// no longer carry them.
void LayerShellSurface::dispatch()
{
    if (wl_display_dispatch(m_display) < 0) {
        qCWarning(lcLayer, "the connection to the compositor broke: no overlay");
        m_notifier->setEnabled(false);
        m_layer = nullptr;
        m_surface = nullptr;
        m_mapped = false;
    }
}

// Requests are queued on the client side until flushed, so each change to the surface ends with
// this.
void LayerShellSurface::flush()
{
    if (m_display)
        wl_display_flush(m_display);
}
