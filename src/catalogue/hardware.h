#pragma once
/// The machine as the tier choice sees it: physical memory (or the
/// TARNIK_MEMORY_GIB override) and the processor's name, probed once at start-up,
/// plus the available-memory estimate that is read fresh on every call.

#include <QProcessEnvironment>
#include <QString>
#include <optional>

struct Hardware {
    quint64 physicalBytes = 0;
    QString chip;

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
};
