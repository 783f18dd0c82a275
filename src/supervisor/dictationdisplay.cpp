#include "supervisor/dictationdisplay.h"

#include "supervisor/droptimer.h"
#include "supervisor/levelmeterport.h"
#include "supervisor/overlayport.h"

#include <QPointer>
#include <QTimer>

namespace {

constexpr std::chrono::milliseconds kRefreshInterval{150};
const QString kPressWhileRestarting = QStringLiteral("⚠︎  Speech engine restarting · try again in a moment");

} // namespace

DictationDisplay::DictationDisplay(OverlayPort &overlay, LevelMeterPort &meter, QObject *parent)
    : QObject(parent), m_overlay(overlay), m_meter(meter)
{
}

void DictationDisplay::show(const QString &state, const QString &previous, const Facts &facts,
                            const Shortcut &shortcut)
{
    const bool recording = state == QLatin1String("recording");
    const bool wasRecording = previous == QLatin1String("recording");
    if (recording && !wasRecording) {
        dropTimer(m_cancelNote);
        m_microphoneLost = false;
        QPointer<DictationDisplay> self(this);
        m_meter.onLevel = [self](float level) {
            if (self)
                self->meterLevel(level);
        };
        m_meter.onDisconnect = [self] {
            if (self)
                self->meterDisconnected();
        };
        m_meter.start();
    } else if (!recording && wasRecording) {
        m_meter.stop();
        hideMeter();
    }

    const OverlayLine line = OverlayLine::forState(
        state, {m_microphoneLost, facts.cleaningUp, facts.cleanupOff, facts.hold, m_cancelNote != nullptr,
                facts.desktopKey});
    switch (line.action) {
    case OverlayLine::Action::Hide:
        m_overlay.orderOut();
        dropTimer(m_refresh);
        break;
    case OverlayLine::Action::Show:
        m_overlay.show(line.prefix, line.keys ? std::optional<Shortcut>(shortcut) : std::nullopt, line.suffix);
        break;
    case OverlayLine::Action::Keep:
        break;
    }

    if (state != QLatin1String("idle") && !m_refresh) {
        m_refresh = new QTimer(this);
        m_refresh->setInterval(kRefreshInterval);
        connect(m_refresh, &QTimer::timeout, this, &DictationDisplay::refreshDue);
        m_refresh->start();
    }
}

void DictationDisplay::noteCancel(std::chrono::milliseconds duration)
{
    delete m_cancelNote;
    m_cancelNote = new QTimer(this);
    m_cancelNote->setSingleShot(true);
    connect(m_cancelNote, &QTimer::timeout, this, [this] {
        dropTimer(m_cancelNote);
        emit refreshDue();
    });
    m_cancelNote->start(duration);
}

void DictationDisplay::notePressWhileRestarting(std::chrono::milliseconds duration)
{
    m_overlay.show(kPressWhileRestarting, std::nullopt, QString());
    dropTimer(m_restartNote);
    m_restartNote = new QTimer(this);
    m_restartNote->setSingleShot(true);
    connect(m_restartNote, &QTimer::timeout, this, [this] {
        dropTimer(m_restartNote);
        emit restartNoteEnded();
    });
    m_restartNote->start(duration);
}

void DictationDisplay::end()
{
    m_meter.stop();
    hideMeter();
    dropTimer(m_refresh);
    dropTimer(m_cancelNote);
    dropTimer(m_restartNote);
    m_overlay.orderOut();
}

void DictationDisplay::hide()
{
    m_overlay.orderOut();
}

void DictationDisplay::meterLevel(float level)
{
    if (!m_overlay.meterVisible()) {
        // Each recording's bars start from silence, not from the last one's levels.
        m_overlay.clearMeterHistory();
        m_overlay.setMeterVisible(true);
        m_overlay.layout();
    }
    m_overlay.pushLevel(level);
}

void DictationDisplay::meterDisconnected()
{
    m_microphoneLost = true;
    hideMeter();
}

void DictationDisplay::hideMeter()
{
    if (!m_overlay.meterVisible())
        return;
    m_overlay.setMeterVisible(false);
    m_overlay.layout();
}
