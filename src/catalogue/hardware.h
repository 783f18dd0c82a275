#pragma once
/// The machine as the tier choice sees it: physical memory (or the
/// TARNIK_MEMORY_GIB override) and the processor's name, probed once at start-up,
/// plus the available-memory estimate that is read fresh on every call. The memory
/// bandwidth and the served model's measured speed are filled in by whoever
/// establishes the process-wide values; they decide how fast each tier answers.

#include <QProcessEnvironment>
#include <QString>
#include <optional>

/// A cleanup model's speed in tokens per second: generating the answer, and
/// reading the prompt.
struct CleanupSpeed {
    double generation = 0;
    double prompt = 0;
    bool operator==(const CleanupSpeed &) const = default;
};

/// The speed measured on the model this machine served, with that model's size and
/// whether the server ran it on a GPU.
struct MeasuredSpeed {
    qint64 modelBytes = 0;
    CleanupSpeed speed;
    bool gpu = false;
    bool operator==(const MeasuredSpeed &) const = default;
};

struct Hardware {
    quint64 physicalBytes = 0;
    QString chip;
    /// Bytes per second all cores read from memory; none when not measured.
    std::optional<double> bandwidth;
    /// The served model's speed after its warm-up, when one was measured.
    std::optional<MeasuredSpeed> measured;

    bool operator==(const Hardware &) const = default;

    double physicalGiB() const;

    /// Probes the machine; "TARNIK_MEMORY_GIB" overrides the physical memory.
    static Hardware current(const QProcessEnvironment &environment,
                            const QString &procDirectory = QStringLiteral("/proc"));

    /// The memory the system considers available, as the real physical memory times
    /// the integer percentage MemAvailable * 100 / MemTotal. None when unreadable.
    static std::optional<quint64> availableBytes(const QString &procDirectory = QStringLiteral("/proc"));

    /// The override in bytes, when the whole value is a decimal number that fits.
    static std::optional<quint64> memoryOverride(const QString &value);

    /// The memory bandwidth: "TARNIK_BANDWIDTH_GBS" (decimal GB/s, above zero) when
    /// set and valid, else the measurement of BandwidthProbe.
    static std::optional<double> memoryBandwidth(const QProcessEnvironment &environment);
};
