#include "catalogue/hardware.h"

#include "catalogue/bandwidthprobe.h"

#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// Reads "Name:   1234 kB" rows of /proc/meminfo into bytes.
std::optional<quint64> meminfoBytes(const QString &procDirectory, const QByteArray &name)
{
    QFile file(procDirectory + QStringLiteral("/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith(name + ':'))
            continue;
        const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
        bool ok = false;
        const quint64 value = parts.value(0).toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        const QByteArray unit = parts.value(1);
        if (unit == "kB")
            return value * 1024;
        return unit.isEmpty() ? std::optional<quint64>(value) : std::nullopt;
    }
    return std::nullopt;
}

QString cpuModelName(const QString &procDirectory)
{
    QFile file(procDirectory + QStringLiteral("/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != "model name")
            continue;
        return QString::fromUtf8(line.mid(colon + 1).trimmed());
    }
    return {};
}

} // namespace

double Hardware::physicalGiB() const
{
    return static_cast<double>(physicalBytes) * std::ldexp(1.0, -30);
}

namespace {

// The whole value as a decimal number in the C locale, whatever the process locale is.
std::optional<double> decimalNumber(const QString &value)
{
    const QByteArray text = value.toUtf8();
    if (text.isEmpty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    if (c == static_cast<locale_t>(nullptr))
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const double number = strtod_l(text.constData(), &end, c);
    freelocale(c);
    if (end == text.constData() || *end != '\0')
        return std::nullopt;
    return number;
}

} // namespace

std::optional<double> Hardware::memoryBandwidth(const QProcessEnvironment &environment)
{
    if (environment.contains(QStringLiteral("TARNIK_BANDWIDTH_GBS"))) {
        const std::optional<double> gbs = decimalNumber(environment.value(QStringLiteral("TARNIK_BANDWIDTH_GBS")));
        if (gbs && std::isfinite(*gbs) && *gbs > 0 && *gbs < 1e6)
            return *gbs * 1e9;
    }
    return BandwidthProbe::measure();
}

std::optional<quint64> Hardware::memoryOverride(const QString &value)
{
    const std::optional<double> parsed = decimalNumber(value);
    if (!parsed)
        return std::nullopt;
    const double gib = *parsed;
    const double bytes = std::trunc(gib * std::ldexp(1.0, 30));
    // Values that do not fit an unsigned 64-bit byte count are ignored.
    if (!std::isfinite(bytes) || bytes <= -1.0 || bytes >= std::ldexp(1.0, 64))
        return std::nullopt;
    return bytes <= 0.0 ? 0 : static_cast<quint64>(bytes);
}

Hardware Hardware::current(const QProcessEnvironment &environment, const QString &procDirectory)
{
    Hardware hardware;
    std::optional<quint64> physical;
    if (environment.contains(QStringLiteral("TARNIK_MEMORY_GIB")))
        physical = memoryOverride(environment.value(QStringLiteral("TARNIK_MEMORY_GIB")));
    if (!physical)
        physical = meminfoBytes(procDirectory, "MemTotal");
    hardware.physicalBytes = physical.value_or(0);
    const QString chip = cpuModelName(procDirectory);
    hardware.chip = chip.isEmpty() ? QStringLiteral("unknown") : chip;
    return hardware;
}

std::optional<quint64> Hardware::availableBytes(const QString &procDirectory)
{
    const auto total = meminfoBytes(procDirectory, "MemTotal");
    const auto available = meminfoBytes(procDirectory, "MemAvailable");
    if (!total || !available || *total == 0)
        return std::nullopt;
    const quint64 level = *available * 100 / *total;
    if (level > 100)
        return std::nullopt;
    // Multiply first, then divide, truncating; 128-bit so a large machine cannot overflow.
    const unsigned __int128 product = static_cast<unsigned __int128>(*total) * level;
    return static_cast<quint64>(product / 100);
}
