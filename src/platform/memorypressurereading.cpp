#include "platform/memorypressurereading.h"

#include <QFile>
#include <cmath>

namespace {

constexpr double stallThreshold = 10.0;  // percent of the last ten seconds
constexpr quint64 criticalPercent = 5;
constexpr quint64 warningPercent = 15;

// Pressure and meminfo are a few hundred bytes; a cap keeps a strange file harmless.
constexpr qint64 readLimit = 64 * 1024;

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // /proc files report size 0, so read until the end rather than by size. A kernel
    // booted without PSI offers the file but fails the read (EOPNOTSUPP).
    QByteArray text = file.read(readLimit);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return text;
}

// "avg10=12.34" among the fields of one pressure line.
std::optional<double> avg10(const QByteArray &line)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    for (const QByteArray &field : fields) {
        if (!field.startsWith("avg10="))
            continue;
        bool ok = false;
        const double value = field.mid(6).toDouble(&ok);
        if (ok && std::isfinite(value) && value >= 0)
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

// "MemAvailable:   123456 kB" → 123456.
std::optional<quint64> kibValue(const QByteArray &line)
{
    const int colon = line.indexOf(':');
    QByteArray value = line.mid(colon + 1).simplified();
    if (value.endsWith(" kB"))
        value.chop(3);
    bool ok = false;
    const quint64 kib = value.toULongLong(&ok);
    return ok ? std::optional<quint64>(kib) : std::nullopt;
}

// available is less than `percent` of total, without rounding.
bool below(quint64 available, quint64 total, quint64 percent)
{
    return available * 100 < total * percent;
}

} // namespace

bool MemoryPressureReading::isEmpty() const
{
    const bool meminfo = availableKiB && totalKiB && *totalKiB > 0;
    return !someAvg10 && !fullAvg10 && !meminfo;
}

MemoryLevel MemoryPressureReading::level() const
{
    const bool meminfo = availableKiB && totalKiB && *totalKiB > 0;
    if ((fullAvg10 && *fullAvg10 >= stallThreshold)
        || (meminfo && below(*availableKiB, *totalKiB, criticalPercent)))
        return MemoryLevel::Critical;
    if ((someAvg10 && *someAvg10 >= stallThreshold)
        || (meminfo && below(*availableKiB, *totalKiB, warningPercent)))
        return MemoryLevel::Warning;
    return MemoryLevel::Normal;
}

MemoryPressureReading MemoryPressureReading::read(const QString &procDir)
{
    MemoryPressureReading reading;
    if (const auto pressure = readFile(procDir + QStringLiteral("/pressure/memory")))
        parsePressure(*pressure, reading);
    if (const auto meminfo = readFile(procDir + QStringLiteral("/meminfo")))
        parseMeminfo(*meminfo, reading);
    return reading;
}

void MemoryPressureReading::parsePressure(const QByteArray &text, MemoryPressureReading &into)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("some "))
            into.someAvg10 = avg10(line);
        else if (line.startsWith("full "))
            into.fullAvg10 = avg10(line);
    }
}

void MemoryPressureReading::parseMeminfo(const QByteArray &text, MemoryPressureReading &into)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("MemAvailable:"))
            into.availableKiB = kibValue(line);
        else if (line.startsWith("MemTotal:"))
            into.totalKiB = kibValue(line);
    }
}
