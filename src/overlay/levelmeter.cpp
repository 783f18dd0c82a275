#include "overlay/levelmeter.h"

#include "overlay/levelmath.h"

#include <QIODevice>
#include <algorithm>
#include <utility>

LevelMeter::LevelMeter(QObject *parent)
    : QObject(parent)
{
    connect(&m_devices, &QMediaDevices::audioInputsChanged, this, &LevelMeter::inputsChanged);
    // Not every audio backend announces a vanished input (PulseAudio through Qt 6.4
    // does not, and moves the stream to another source instead), so the list of
    // inputs is also looked at a few times a second while metering.
    m_deviceCheck.setInterval(deviceCheckMs);
    connect(&m_deviceCheck, &QTimer::timeout, this, &LevelMeter::inputsChanged);
}

LevelMeter::~LevelMeter()
{
    stop();
}

void LevelMeter::start()
{
    if (m_source)
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return;

    // Float samples as the device gives them; a device that refuses Float is read as
    // 16-bit integers and scaled.
    QAudioFormat format = device.preferredFormat();
    if (format.sampleRate() <= 0 || format.channelCount() <= 0)
        return;
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) {
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format))
            return;
    }

    auto source = std::make_unique<QAudioSource>(device, format);
    source->setBufferSize(int(framesPerBlock * format.bytesPerFrame() * 2));
    QIODevice *input = source->start();
    if (!input || source->error() != QAudio::NoError) {
        source->stop();
        return;
    }

    m_source = std::move(source);
    m_input = input;
    m_device = device;
    m_format = format;
    m_pending.clear();
    m_smoothed = 0;
    ++m_run;
    connect(m_input, &QIODevice::readyRead, this, &LevelMeter::readAvailable);
    connect(m_source.get(), &QAudioSource::stateChanged, this, &LevelMeter::sourceStateChanged);
    m_deviceCheck.start();
}

void LevelMeter::stop()
{
    if (!m_source)
        return;
    m_deviceCheck.stop();
    std::unique_ptr<QAudioSource> source = std::move(m_source);
    source->disconnect(this);
    if (m_input)
        m_input->disconnect(this);
    m_input = nullptr;
    source->stop();
    source.reset();
    m_pending.clear();
    m_smoothed = 0;
}

void LevelMeter::readAvailable()
{
    if (!m_input)
        return;
    m_pending.append(m_input->readAll());
    consume();
}

void LevelMeter::consume()
{
    const int channels = m_format.channelCount();
    const qsizetype blockBytes = framesPerBlock * m_format.bytesPerFrame();
    if (blockBytes <= 0)
        return;
    // The level callback may stop the meter or even start it again; a block of an
    // earlier run is then neither measured nor kept.
    const quint64 run = m_run;
    const QByteArray data = std::exchange(m_pending, QByteArray());
    qsizetype offset = 0;
    for (; data.size() - offset >= blockBytes; offset += blockBytes) {
        const char *block = data.constData() + offset;
        const float rms = m_format.sampleFormat() == QAudioFormat::Float
                              ? LevelMath::rms(reinterpret_cast<const float *>(block), framesPerBlock, channels)
                              : LevelMath::rms(reinterpret_cast<const qint16 *>(block), framesPerBlock, channels);
        m_smoothed = LevelMath::smooth(m_smoothed, LevelMath::level(rms));
        if (onLevel)
            onLevel(m_smoothed);
        if (!m_source || m_run != run)
            return;
    }
    m_pending = data.mid(offset);
}

void LevelMeter::inputsChanged()
{
    if (!m_source)
        return;
    // Another default input alone is no reason to stop: the meter keeps listening to
    // the device it started on for as long as that device exists.
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    const bool present = std::any_of(inputs.cbegin(), inputs.cend(),
                                     [&](const QAudioDevice &input) { return input.id() == m_device.id(); });
    if (!present)
        lose();
}

void LevelMeter::sourceStateChanged(QAudio::State state)
{
    if (!m_source)
        return;
    if (state == QAudio::StoppedState && m_source->error() != QAudio::NoError)
        lose();
}

void LevelMeter::lose()
{
    if (!m_source)
        return;
    stop();
    if (onDisconnect)
        onDisconnect();
}
