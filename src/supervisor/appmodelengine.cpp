// Following the speech engine once it is ready: the toggle command, the watch on
// its state file, the overlay line and level meter for each state, and the
// refresh that shows Scrivel's cleanup coming and going.

#include "supervisor/appmodel.h"

#include "catalogue/errors.h"
#include "store/modelstore.h"
#include "store/processvalues.h"
#include "supervisor/droptimer.h"
#include "supervisor/levelmeterport.h"
#include "supervisor/managedconfig.h"
#include "supervisor/overlayline.h"
#include "supervisor/overlayport.h"
#include "supervisor/runtimefiles.h"
#include "supervisor/statefilewatch.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <utility>

namespace {

constexpr std::chrono::milliseconds kRefreshInterval{150};

} // namespace

void AppModel::toggle()
{
    if (!m_ready)
        return;
    if (m_speechRestarting) {
        answerWhileRestarting();
        return;
    }
    const QString state = readState();
    // A press while the engine transcribes, types (or says nothing sensible) is ignored.
    if (state != QLatin1String("idle") && state != QLatin1String("recording"))
        return;
    m_holdStartPending = m_stopAfterStart = false;
    if (state == QLatin1String("idle"))
        RuntimeFiles::removeQuietly(cancelMarker());
    record(QStringLiteral("toggle"));
}

void AppModel::holdPressed()
{
    if (m_ready && m_speechRestarting) {
        answerWhileRestarting();
        return;
    }
    if (!m_ready || readState() != QLatin1String("idle"))
        return;
    m_stopAfterStart = false;
    RuntimeFiles::removeQuietly(cancelMarker());
    m_holdStartPending = record(QStringLiteral("start"));
}

void AppModel::holdReleased()
{
    if (!m_ready || m_speechRestarting)
        return;
    if (readState() == QLatin1String("recording")) {
        m_holdStartPending = m_stopAfterStart = false;
        record(QStringLiteral("stop"));
        return;
    }
    // A quick tap: the keys came up before the engine began recording. The recording
    // is ended as soon as it begins, instead of running on with nobody holding the keys.
    if (m_holdStartPending)
        m_stopAfterStart = true;
}

void AppModel::cancel()
{
    // The engine may rewrite its state file in place: read between the truncation
    // and the write it is empty, and an Escape pressed just as the state changes
    // (the keys of hold to talk coming up, say) would be lost. An empty read goes by
    // what was last seen.
    const QString state = readState();
    const bool dictating = OverlayLine::dictating(state) || (state.isEmpty() && m_dictationActive);
    if (!m_ready || m_speechRestarting || !dictating)
        return;
    m_holdStartPending = m_stopAfterStart = false;
    // The mark tells a Scrivel run of this dictation to give up and keep nothing; the
    // engine's own cancel makes sure nothing is typed. It stays until the next
    // dictation is started, since that run may still be starting when the engine is
    // back to idle.
    RuntimeFiles::writeQuietly(cancelMarker(), QByteArrayLiteral("cancelled"));
    record(QStringLiteral("cancel"));

    delete m_cancelNote;
    m_cancelNote = new QTimer(this);
    m_cancelNote->setSingleShot(true);
    connect(m_cancelNote, &QTimer::timeout, this, [this] {
        dropTimer(m_cancelNote);
        updateOverlay();
    });
    m_cancelNote->start(cancelNoteDuration);
    updateOverlay();
}

bool AppModel::record(const QString &command)
{
    try {
        const std::shared_ptr<QProcess> process =
            spawn(m_values.engines.voxtype.path,
                  {QStringLiteral("--config"), ManagedConfig::path(m_values.support), QStringLiteral("record"),
                   command});
        // Not waited for, but kept until it ends: dropping a running QProcess would
        // kill it. It is released after its finished signal has been delivered.
        QProcess *raw = process.get();
        auto *keeper = new std::shared_ptr<QProcess>(process);
        QObject::connect(raw, &QProcess::finished, raw, [keeper] {
            QTimer::singleShot(0, [keeper] { delete keeper; });
        });
        return true;
    } catch (const std::exception &error) {
        setStatus(describe(error));
        return false;
    }
}

QString AppModel::cancelMarker() const
{
    return m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::dictationCancelled);
}

void AppModel::setDictationActive(bool active)
{
    if (m_dictationActive == active)
        return;
    m_dictationActive = active;
    emit dictationActiveChanged(active);
}

void AppModel::startWatching()
{
    delete m_watcher;
    m_watcher = StateFileWatch::create(
        m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::stateFile), this);
    // Without a watch the overlay is never shown; toggling still works.
    if (!m_watcher)
        return;
    connect(m_watcher, &StateFileWatch::changed, this, &AppModel::updateOverlay);
    updateOverlay();
}

void AppModel::updateOverlay()
{
    const QString state = readState();
    const bool changed = state != m_lastState;

    // Under a warning, the idle unload counts only while no dictation runs.
    if (changed && m_memoryLevel == MemoryLevel::Warning && !m_cleanupOff) {
        if (state == QLatin1String("idle"))
            scheduleIdleUnload();
        else
            cancelIdleUnload();
    }

    const bool recording = state == QLatin1String("recording");
    const bool wasRecording = m_lastState == QLatin1String("recording");
    if (recording && !wasRecording) {
        if (std::exchange(m_stopAfterStart, false))
            record(QStringLiteral("stop"));
        m_holdStartPending = false;
        dropTimer(m_cancelNote);
        m_microphoneLost = false;
        QPointer<AppModel> self(this);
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

    const bool cleaningUp =
        QFileInfo::exists(m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::cleanupState));
    // A key of the desktop's own shows as key caps only where it is the shortcut's keys
    // (Tarnik added it to GNOME's shortcuts and nobody changed it there since).
    const bool otherKey = !toggleCommand.isEmpty() && m_desktopKeys != m_shortcut.name();
    const OverlayLine line = OverlayLine::forState(state, {m_microphoneLost, cleaningUp, m_cleanupOff || m_serverRestarting, holdToTalk(),
                                                           m_cancelNote != nullptr, otherKey});
    switch (line.action) {
    case OverlayLine::Action::Hide:
        m_overlay.orderOut();
        dropTimer(m_activeTimer);
        break;
    case OverlayLine::Action::Show:
        m_overlay.show(line.prefix, line.keys ? std::optional<Shortcut>(m_shortcut) : std::nullopt, line.suffix);
        break;
    case OverlayLine::Action::Keep:
        break;
    }

    // An unknown word changes nothing here either: only the engine's known states count.
    if (OverlayLine::dictating(state))
        setDictationActive(true);
    else if (state == QLatin1String("idle"))
        setDictationActive(false);

    if (state != QLatin1String("idle") && !m_activeTimer) {
        m_activeTimer = new QTimer(this);
        m_activeTimer->setInterval(kRefreshInterval);
        connect(m_activeTimer, &QTimer::timeout, this, &AppModel::updateOverlay);
        m_activeTimer->start();
    }
    m_lastState = state;
}

void AppModel::meterLevel(float level)
{
    if (!m_overlay.meterVisible()) {
        // Each recording's bars start from silence, not from the last one's levels.
        m_overlay.clearMeterHistory();
        m_overlay.setMeterVisible(true);
        m_overlay.layout();
    }
    m_overlay.pushLevel(level);
}

void AppModel::meterDisconnected()
{
    m_microphoneLost = true;
    hideMeter();
}

void AppModel::hideMeter()
{
    if (!m_overlay.meterVisible())
        return;
    m_overlay.setMeterVisible(false);
    m_overlay.layout();
}

void AppModel::endDictationDisplay()
{
    m_meter.stop();
    hideMeter();
    endFollowing();
    m_overlay.orderOut();
}

void AppModel::endFollowing()
{
    dropTimer(m_activeTimer);
    dropTimer(m_cancelNote);
    m_holdStartPending = m_stopAfterStart = false;
    setDictationActive(false);
    delete m_watcher;
    m_watcher = nullptr;
    m_lastState.clear();
}
