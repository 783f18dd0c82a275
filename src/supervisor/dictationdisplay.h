#pragma once
/// What the user sees of a dictation: the overlay's line for each engine state, the
/// level meter while recording, the "Cancelled" note, the note for a press while
/// the speech engine restarts, and the 0.15-second refresh that shows Scrivel's
/// cleanup coming and going. Reads nothing itself: the owner passes each state.

#include "shortcut/shortcut.h"
#include "supervisor/overlayline.h"

#include <QObject>
#include <QString>
#include <chrono>

class LevelMeterPort;
class OverlayPort;
class QTimer;

class DictationDisplay final : public QObject {
    Q_OBJECT

public:
    DictationDisplay(OverlayPort &overlay, LevelMeterPort &meter, QObject *parent = nullptr);

    /// What the line needs besides the state; the display adds what it knows itself
    /// (the microphone lost, a cancel note showing).
    struct Facts {
        bool cleaningUp = false;
        bool cleanupOff = false;
        bool hold = false;
        bool desktopKey = false;
    };
    /// Brings the overlay, the meter and the refresh in line with `state`; `previous`
    /// is the state at the last call.
    void show(const QString &state, const QString &previous, const Facts &facts, const Shortcut &shortcut);
    /// Shows "Cancelled" for `duration` (through the next show()).
    void noteCancel(std::chrono::milliseconds duration);
    bool cancelNoteShown() const { return m_cancelNote != nullptr; }
    /// Answers a press while the speech engine restarts, for `duration`.
    void notePressWhileRestarting(std::chrono::milliseconds duration);
    /// The meter stopped, the overlay hidden, the notes and the refresh ended.
    void end();
    /// Takes the overlay off the screen, leaving the rest as it is.
    void hide();
    bool refreshing() const { return m_refresh != nullptr; }
    bool microphoneLost() const { return m_microphoneLost; }

signals:
    /// The state should be read and shown again: the refresh, or a note's end.
    void refreshDue();
    /// The note for a press while restarting is over.
    void restartNoteEnded();

private:
    void meterLevel(float level);
    void meterDisconnected();
    void hideMeter();

    OverlayPort &m_overlay;
    LevelMeterPort &m_meter;
    QTimer *m_refresh = nullptr;
    QTimer *m_cancelNote = nullptr;
    QTimer *m_restartNote = nullptr;
    bool m_microphoneLost = false;
};
