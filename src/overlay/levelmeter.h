#pragma once
/// The microphone level meter: listens in parallel to the speech engine on the
/// default audio input, turns each block of about 1024 frames of channel 0 into one
/// smoothed level between 0 and 1, and notices when that input disappears. Levels and
/// the loss are delivered on the main thread. Does not record anything.

#include "supervisor/levelmeterport.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QByteArray>
#include <QMediaDevices>
#include <QObject>
#include <QTimer>
#include <memory>

class QIODevice;

class LevelMeter final : public QObject, public LevelMeterPort {
    Q_OBJECT
public:
    static constexpr qsizetype framesPerBlock = 1024;
    /// How often the list of inputs is looked at while metering.
    static constexpr int deviceCheckMs = 250;

    explicit LevelMeter(QObject *parent = nullptr);
    ~LevelMeter() override;

    void start() override;
    void stop() override;

    bool running() const { return m_source != nullptr; }
    /// The input the meter runs on, or ran on last (kept after a stop).
    QAudioDevice device() const { return m_device; }
    /// The last smoothed level; 0 when stopped.
    float smoothed() const { return m_smoothed; }

private:
    void readAvailable();
    void consume();
    void inputsChanged();
    void sourceStateChanged(QAudio::State state);
    void lose();

    QMediaDevices m_devices;
    QTimer m_deviceCheck;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_input = nullptr;
    QAudioDevice m_device;
    QAudioFormat m_format;
    QByteArray m_pending;
    float m_smoothed = 0;
    quint64 m_run = 0; ///< counts starts, so work of an earlier run is recognised
};
