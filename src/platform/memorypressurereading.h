#pragma once
/// One look at the kernel's memory figures and the level they amount to. The
/// classification is a plain function of the figures; reading them is a separate
/// step that takes the /proc directory, so tests hand in fixture files.
///
/// The level: critical when PSI "full avg10" >= 10 or less than 5 % of the memory is
/// available; warning when PSI "some avg10" >= 10 or less than 15 % is available;
/// otherwise normal. Figures the kernel does not offer (no PSI, no MemAvailable)
/// take no part; with none at all the level is normal.

#include "platform/memorylevel.h"

#include <QString>
#include <QtGlobal>
#include <optional>

struct MemoryPressureReading {
    /// /proc/pressure/memory: the share of the last ten seconds, in percent, in which
    /// some tasks (respectively all non-idle tasks) stalled waiting for memory.
    std::optional<double> someAvg10;
    std::optional<double> fullAvg10;
    /// /proc/meminfo, in KiB.
    std::optional<quint64> availableKiB;
    std::optional<quint64> totalKiB;

    /// Nothing was read that a level could be decided on.
    bool isEmpty() const;

    /// The level these figures amount to.
    MemoryLevel level() const;

    /// Reads pressure/memory and meminfo under `procDir`. Missing or unreadable
    /// files, and lines that do not parse, leave their figures empty.
    static MemoryPressureReading read(const QString &procDir = QStringLiteral("/proc"));

    /// The figures of a pressure file's text ("some avg10=1.23 avg60=... total=...").
    static void parsePressure(const QByteArray &text, MemoryPressureReading &into);
    /// The figures of a meminfo text ("MemAvailable:   123456 kB").
    static void parseMeminfo(const QByteArray &text, MemoryPressureReading &into);
};
