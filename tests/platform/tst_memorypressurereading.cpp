#include "platform/memorypressurereading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(MemoryLevel)

namespace {

// Negative numbers in the tables stand for a figure the kernel does not offer.
std::optional<double> psi(double value)
{
    return value < 0 ? std::nullopt : std::optional<double>(value);
}

std::optional<quint64> kib(qint64 value)
{
    return value < 0 ? std::nullopt : std::optional<quint64>(quint64(value));
}

const QByteArray calmPressure = "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"
                                "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";

const QByteArray meminfo = "MemTotal:       16318432 kB\n"
                           "MemFree:         1234567 kB\n"
                           "MemAvailable:    8123456 kB\n"
                           "Buffers:          345678 kB\n";

} // namespace

class TestMemoryPressureReading final : public QObject {
    Q_OBJECT

private slots:
    void level_data();
    void level();
    void read_data();
    void read();
    void readsThisKernel();
};

void TestMemoryPressureReading::level_data()
{
    QTest::addColumn<double>("some");
    QTest::addColumn<double>("full");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<MemoryLevel>("expected");

    QTest::newRow("nothing readable") << -1.0 << -1.0 << qint64(-1) << qint64(-1) << MemoryLevel::Normal;
    QTest::newRow("calm PSI, plenty available") << 0.0 << 0.0 << qint64(8000) << qint64(10000) << MemoryLevel::Normal;

    // PSI at and just under its threshold of 10 % of the last ten seconds.
    QTest::newRow("some just under 10") << 9.99 << 0.0 << qint64(-1) << qint64(-1) << MemoryLevel::Normal;
    QTest::newRow("some exactly 10") << 10.0 << 0.0 << qint64(-1) << qint64(-1) << MemoryLevel::Warning;
    QTest::newRow("full just under 10, some high") << 60.0 << 9.99 << qint64(-1) << qint64(-1) << MemoryLevel::Warning;
    QTest::newRow("full exactly 10") << 10.0 << 10.0 << qint64(-1) << qint64(-1) << MemoryLevel::Critical;
    QTest::newRow("full without some") << -1.0 << 12.0 << qint64(-1) << qint64(-1) << MemoryLevel::Critical;

    // Available memory at and just under 15 % and 5 %, without rounding to whole percents.
    QTest::newRow("exactly 15 %") << -1.0 << -1.0 << qint64(1500) << qint64(10000) << MemoryLevel::Normal;
    QTest::newRow("14.99 %") << -1.0 << -1.0 << qint64(1499) << qint64(10000) << MemoryLevel::Warning;
    QTest::newRow("exactly 5 %") << -1.0 << -1.0 << qint64(500) << qint64(10000) << MemoryLevel::Warning;
    QTest::newRow("4.99 %") << -1.0 << -1.0 << qint64(499) << qint64(10000) << MemoryLevel::Critical;
    QTest::newRow("nothing available") << -1.0 << -1.0 << qint64(0) << qint64(10000) << MemoryLevel::Critical;
    // 5 % of 64 GiB is 3355443.2 KiB.
    QTest::newRow("64 GiB, just under 5 %") << -1.0 << -1.0 << qint64(3355443) << qint64(67108864) << MemoryLevel::Critical;
    QTest::newRow("64 GiB, just over 5 %") << -1.0 << -1.0 << qint64(3355444) << qint64(67108864) << MemoryLevel::Warning;

    // Either source alone raises the level.
    QTest::newRow("calm PSI, under 5 % available") << 0.0 << 0.0 << qint64(400) << qint64(10000) << MemoryLevel::Critical;
    QTest::newRow("calm PSI, under 15 % available") << 0.0 << 0.0 << qint64(1000) << qint64(10000) << MemoryLevel::Warning;
    QTest::newRow("stalls, plenty available") << 25.0 << 11.0 << qint64(9000) << qint64(10000) << MemoryLevel::Critical;
    QTest::newRow("some stalls, plenty available") << 25.0 << 1.0 << qint64(9000) << qint64(10000) << MemoryLevel::Warning;

    // Half a meminfo reading says nothing.
    QTest::newRow("available without total") << -1.0 << -1.0 << qint64(10) << qint64(-1) << MemoryLevel::Normal;
    QTest::newRow("total of zero") << -1.0 << -1.0 << qint64(0) << qint64(0) << MemoryLevel::Normal;
}

void TestMemoryPressureReading::level()
{
    QFETCH(double, some);
    QFETCH(double, full);
    QFETCH(qint64, available);
    QFETCH(qint64, total);
    QFETCH(MemoryLevel, expected);

    MemoryPressureReading reading;
    reading.someAvg10 = psi(some);
    reading.fullAvg10 = psi(full);
    reading.availableKiB = kib(available);
    reading.totalKiB = kib(total);
    QCOMPARE(reading.level(), expected);
}

void TestMemoryPressureReading::read_data()
{
    // A null text means the file does not exist.
    QTest::addColumn<QByteArray>("pressure");
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<double>("some");
    QTest::addColumn<double>("full");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<bool>("empty");

    QTest::newRow("both files")
        << QByteArray("some avg10=12.34 avg60=3.00 avg300=1.00 total=123456\n"
                      "full avg10=2.50 avg60=1.00 avg300=0.50 total=65432\n")
        << meminfo << 12.34 << 2.5 << qint64(8123456) << qint64(16318432) << false;
    QTest::newRow("no PSI") << QByteArray() << meminfo << -1.0 << -1.0 << qint64(8123456) << qint64(16318432)
                            << false;
    QTest::newRow("no meminfo") << calmPressure << QByteArray() << 0.0 << 0.0 << qint64(-1) << qint64(-1) << false;
    QTest::newRow("nothing") << QByteArray() << QByteArray() << -1.0 << -1.0 << qint64(-1) << qint64(-1) << true;
    QTest::newRow("empty PSI file") << QByteArray("") << meminfo << -1.0 << -1.0 << qint64(8123456)
                                    << qint64(16318432) << false;
    QTest::newRow("PSI value that does not parse")
        << QByteArray("some avg10=lots avg60=0.00 avg300=0.00 total=0\n"
                      "full avg10=11.00 avg60=0.00 avg300=0.00 total=0\n")
        << QByteArray() << -1.0 << 11.0 << qint64(-1) << qint64(-1) << false;
    // Kernels before 3.14 have no MemAvailable.
    QTest::newRow("old meminfo") << QByteArray() << QByteArray("MemTotal:  16318432 kB\nMemFree:  1234 kB\n")
                                 << -1.0 << -1.0 << qint64(-1) << qint64(16318432) << true;
    QTest::newRow("no trailing newline")
        << QByteArray("some avg10=1.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.50 avg60=0.00 avg300=0.00 total=0")
        << QByteArray("MemTotal: 100 kB\nMemAvailable: 7 kB") << 1.0 << 0.5 << qint64(7) << qint64(100) << false;
}

void TestMemoryPressureReading::read()
{
    QFETCH(QByteArray, pressure);
    QFETCH(QByteArray, meminfo);
    QFETCH(double, some);
    QFETCH(double, full);
    QFETCH(qint64, available);
    QFETCH(qint64, total);
    QFETCH(bool, empty);

    QTemporaryDir proc;
    QVERIFY(proc.isValid());
    const auto write = [&](const QString &name, const QByteArray &text) {
        if (text.isNull())
            return true;
        QDir().mkpath(QFileInfo(proc.filePath(name)).path());
        QFile file(proc.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    QVERIFY(write("pressure/memory", pressure));
    QVERIFY(write("meminfo", meminfo));

    const MemoryPressureReading reading = MemoryPressureReading::read(proc.path());
    QCOMPARE(reading.someAvg10, psi(some));
    QCOMPARE(reading.fullAvg10, psi(full));
    QCOMPARE(reading.availableKiB, kib(available));
    QCOMPARE(reading.totalKiB, kib(total));
    QCOMPARE(reading.isEmpty(), empty);
}

void TestMemoryPressureReading::readsThisKernel()
{
    // The real files, in whatever format this kernel writes them.
    const MemoryPressureReading reading = MemoryPressureReading::read();
    QVERIFY(reading.totalKiB.has_value());
    QVERIFY(*reading.totalKiB > 0);
    QVERIFY(reading.availableKiB.has_value());
    QVERIFY(*reading.availableKiB <= *reading.totalKiB);
    // A kernel booted without PSI may still list the file but fail to read it.
    QFile pressure("/proc/pressure/memory");
    if (pressure.open(QIODevice::ReadOnly) && !pressure.read(4096).isEmpty()) {
        QVERIFY(reading.someAvg10.has_value());
        QVERIFY(reading.fullAvg10.has_value());
    }
}

QTEST_GUILESS_MAIN(TestMemoryPressureReading)

#include "tst_memorypressurereading.moc"
