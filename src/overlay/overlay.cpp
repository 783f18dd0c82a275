#include "overlay/overlay.h"

#include "overlay/levelview.h"
#include "overlay/overlayline.h"
#include "overlay/overlaypanel.h"
#include "platform/displaysession.h"
#include "platform/gui/layershellsurface.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

namespace {

// Frames inside the panel, in its top-left coordinates.
constexpr int inset = 16;
constexpr int innerWidth = 328;
constexpr int labelTop = 14;
constexpr int labelHeight = 26;
constexpr int meterBottom = 14;
constexpr int meterHeight = 24;

} // namespace

Overlay::Overlay()
    : m_panel(std::make_unique<OverlayPanel>()),
      m_label(new OverlayLine(m_panel.get())),
      m_meter(new LevelView(m_panel.get()))
{
    m_panel->resize(width, heightWithoutMeter);
    m_label->setGeometry(inset, labelTop, innerWidth, labelHeight);
    m_meter->hide();
    layout();
    // In a Wayland session the compositor's overlay layer is the one place where the
    // panel is placed, never focused and lets clicks through; a bypass panel through
    // XWayland would catch the clicks over it, so it is only the fallback there.
    if (DisplaySession::current().waylandDisplay)
        m_layerSurface = LayerShellSurface::open();
    if (m_layerSurface)
        QObject::connect(m_layerSurface.get(), &LayerShellSurface::scaleChanged, m_panel.get(),
                         [this] { present(); });
    m_windowless = m_layerSurface || QGuiApplication::platformName() == QLatin1String("wayland");
}

Overlay::~Overlay() = default;

QWidget *Overlay::panel() const
{
    return m_panel.get();
}

void Overlay::show(const QString &prefix, const std::optional<Shortcut> &keys, const QString &suffix)
{
    m_label->setLine(prefix, keys, suffix);
    if (m_windowless) {
        m_shownOnLayer = true;
        layout();
        return;
    }
    layout();

    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const int x = area.x() + area.width() / 2 - width / 2;
        const int y = area.y() + area.height() - bottomMargin - m_panel->height();
        m_panel->move(x, y);
    }
    // With no screen at all the panel comes up where it last was.
    m_panel->show();
    m_panel->raise();
}

void Overlay::layout()
{
    const int height = m_meter->isHidden() ? heightWithoutMeter : heightWithMeter;
    if (m_panel->height() != height) {
        // The panel grows and shrinks upwards: its bottom edge stays where show put it.
        const QRect frame = m_panel->geometry();
        m_panel->setGeometry(frame.x(), frame.y() + frame.height() - height, width, height);
    }
    m_label->setGeometry(inset, labelTop, innerWidth, labelHeight);
    m_meter->setGeometry(inset, height - meterBottom - meterHeight, innerWidth, meterHeight);
    present();
}

void Overlay::orderOut()
{
    if (m_windowless) {
        m_shownOnLayer = false;
        if (m_layerSurface)
            m_layerSurface->hide();
        return;
    }
    m_panel->hide();
}

void Overlay::present()
{
    if (!m_shownOnLayer || !m_layerSurface)
        return;
    const int scale = m_layerSurface->scale();
    QImage picture(m_panel->size() * scale, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    m_panel->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    m_layerSurface->show(picture, bottomMargin);
}

bool Overlay::meterVisible() const
{
    return !m_meter->isHidden();
}

void Overlay::setMeterVisible(bool visible)
{
    m_meter->setVisible(visible);
}

void Overlay::clearMeterHistory()
{
    m_meter->setHistory(QList<float>(m_meter->history().size(), 0.0f));
    present();
}

void Overlay::pushLevel(float level)
{
    m_meter->push(level);
    present();
}
