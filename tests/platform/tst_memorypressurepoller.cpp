#include "platform/memorypressurepoller.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(MemoryLevel)

namespace {

constexpr auto period = 20ms;
// Bounded waits for the worker; generous, because the machine is shared.
constexpr int deliveryTimeoutMs = 10000;
// Long enough for the worker to look at the files several times.
constexpr int severalPeriodsMs = 15 * int(period.count());

// A fake /proc with the two files the poller reads.
class FakeProc final {
public:
    FakeProc() { QDir().mkpath(m_dir.filePath("pressure")); }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

    // Figures for `level`. The variants reach the same level from other figures, so
    // a poller that reports figure changes instead of level changes shows up. The two
    // files are replaced one after the other, so the worker may read one old and one
    // new file; the figures are chosen so that such a mix is always the old level or
    // the new one, never a third.
    bool show(MemoryLevel level, int variant = 0)
    {
        double some = 0, full = 0;
        quint64 available = 8000000;  // of 10000000
        switch (level) {
        case MemoryLevel::Normal:
            some = variant ? 9.5 : 0.2;
            available = variant ? 2000000 : 8000000;
            break;
        case MemoryLevel::Warning:
            some = variant ? 20.0 : 12.0;
            full = variant ? 2.0 : 0.0;
            available = variant ? 1000000 : 8000000;
            break;
        case MemoryLevel::Critical:
            some = 40.0;
            full = variant ? 20.0 : 15.0;
            available = variant ? 300000 : 8000000;
            break;
        }
        const QByteArray pressure = QStringLiteral("some avg10=%1 avg60=0.00 avg300=0.00 total=1\n"
                                                   "full avg10=%2 avg60=0.00 avg300=0.00 total=1\n")
                                        .arg(some, 0, 'f', 2)
                                        .arg(full, 0, 'f', 2)
                                        .toLatin1();
        const QByteArray meminfo = QStringLiteral("MemTotal:       10000000 kB\n"
                                                  "MemFree:          100000 kB\n"
                                                  "MemAvailable:   %1 kB\n")
                                       .arg(available)
                                       .toLatin1();
        return write("pressure/memory", pressure) && write("meminfo", meminfo);
    }

private:
    // Replaced whole, so the worker never reads half a file.
    bool write(const QString &name, const QByteArray &text)
    {
        QSaveFile file(m_dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
    }

    QTemporaryDir m_dir;
};

} // namespace

class TestMemoryPressurePoller final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deliversOnlyChangesInOrderOnMainThread();
    void startUnderPressureAnnouncesNothing();
    void nothingAfterCancel();
    void queuedChangeDroppedOnCancel();
    void queuedChangeDroppedOnDestruction();
    void cancelFromInsideTheCallback();
    void startsAgainAfterCancel();
    void unreadableFilesKeepTheLevel();
    void currentLevel_data();
    void currentLevel();
    void pretendDirectoryFromTheEnvironment();

private:
    void watch(MemoryPressurePoller &poller);

    std::unique_ptr<FakeProc> m_proc;
    QList<MemoryLevel> m_levels;
    bool m_offMainThread = false;
};

void TestMemoryPressurePoller::init()
{
    m_proc = std::make_unique<FakeProc>();
    QVERIFY(m_proc->isValid());
    QVERIFY(m_proc->show(MemoryLevel::Normal));
    m_levels.clear();
    m_offMainThread = false;
}

void TestMemoryPressurePoller::cleanup()
{
    m_proc.reset();
}

void TestMemoryPressurePoller::watch(MemoryPressurePoller &poller)
{
    poller.onChange = [this](MemoryLevel level) {
        m_levels.append(level);
        if (QThread::currentThread() != qApp->thread())
            m_offMainThread = true;
    };
}

void TestMemoryPressurePoller::deliversOnlyChangesInOrderOnMainThread()
{
    MemoryPressurePoller poller(m_proc->path(), period);
    watch(poller);
    poller.start();

    // The level it started at is no change.
    QTest::qWait(severalPeriodsMs);
    QCOMPARE(m_levels, QList<MemoryLevel>());

    const QList<MemoryLevel> steps{MemoryLevel::Warning, MemoryLevel::Critical, MemoryLevel::Warning,
                                   MemoryLevel::Normal};
    QList<MemoryLevel> expected;
    for (const MemoryLevel level : steps) {
        QVERIFY(m_proc->show(level));
        expected.append(level);
        QTRY_COMPARE_WITH_TIMEOUT(m_levels, expected, deliveryTimeoutMs);
        // Other figures at the same level are no change either.
        QVERIFY(m_proc->show(level, 1));
        QTest::qWait(severalPeriodsMs);
        QCOMPARE(m_levels, expected);
    }
    QVERIFY(!m_offMainThread);
}

void TestMemoryPressurePoller::startUnderPressureAnnouncesNothing()
{
    QVERIFY(m_proc->show(MemoryLevel::Warning));
    MemoryPressurePoller poller(m_proc->path(), period);
    watch(poller);
    poller.start();
    QCOMPARE(poller.currentLevel(), MemoryLevel::Warning);

    QTest::qWait(severalPeriodsMs);
    QCOMPARE(m_levels, QList<MemoryLevel>());

    QVERIFY(m_proc->show(MemoryLevel::Normal));
    QTRY_COMPARE_WITH_TIMEOUT(m_levels, QList<MemoryLevel>{MemoryLevel::Normal}, deliveryTimeoutMs);
}

void TestMemoryPressurePoller::nothingAfterCancel()
{
    MemoryPressurePoller poller(m_proc->path(), period);
    watch(poller);
    poller.start();
    QVERIFY(m_proc->show(MemoryLevel::Warning));
    QTRY_COMPARE_WITH_TIMEOUT(m_levels, QList<MemoryLevel>{MemoryLevel::Warning}, deliveryTimeoutMs);

    poller.cancel();
    poller.cancel();  // twice is harmless
    QVERIFY(m_proc->show(MemoryLevel::Critical));
    QTest::qWait(severalPeriodsMs);
    QCOMPARE(m_levels, QList<MemoryLevel>{MemoryLevel::Warning});
}

void TestMemoryPressurePoller::queuedChangeDroppedOnCancel()
{
    MemoryPressurePoller poller(m_proc->path(), period);
    watch(poller);
    poller.start();
    QVERIFY(m_proc->show(MemoryLevel::Critical));
    // The main thread is busy while the worker notices the change and queues it.
    QThread::msleep(severalPeriodsMs);
    poller.cancel();
    QTest::qWait(severalPeriodsMs);
    QCOMPARE(m_levels, QList<MemoryLevel>());
}

void TestMemoryPressurePoller::queuedChangeDroppedOnDestruction()
{
    auto poller = std::make_unique<MemoryPressurePoller>(m_proc->path(), period);
    watch(*poller);
    poller->start();
    QVERIFY(m_proc->show(MemoryLevel::Critical));
    QThread::msleep(severalPeriodsMs);
    poller.reset();
    QTest::qWait(severalPeriodsMs);
    QCOMPARE(m_levels, QList<MemoryLevel>());
}

void TestMemoryPressurePoller::cancelFromInsideTheCallback()
{
    MemoryPressurePoller poller(m_proc->path(), period);
    poller.onChange = [&](MemoryLevel level) {
        m_levels.append(level);
        poller.cancel();
    };
    poller.start();
    QVERIFY(m_proc->show(MemoryLevel::Warning));
    QTRY_COMPARE_WITH_TIMEOUT(m_levels, QList<MemoryLevel>{MemoryLevel::Warning}, deliveryTimeoutMs);

    QVERIFY(m_proc->show(MemoryLevel::Critical));
    QTest::qWait(severalPeriodsMs);
    QCOMPARE(m_levels, QList<MemoryLevel>{MemoryLevel::Warning});
}

void TestMemoryPressurePoller::startsAgainAfterCancel()
{
    MemoryPressurePoller poller(m_proc->path(), period);
    watch(poller);
    poller.start();
    poller.cancel();

    // Changes are counted from the new start.
    QVERIFY(m_proc->show(MemoryLevel::Warning));
    poller.start();
    poller.start();  // a second start while watching is ignored
    QVERIFY(m_proc->show(MemoryLevel::Critical));
    QTRY_COMPARE_WITH_TIMEOUT(m_levels, QList<MemoryLevel>{MemoryLevel::Critical}, deliveryTimeoutMs);
    QVERIFY(!m_offMainThread);
}

void TestMemoryPressurePoller::unreadableFilesKeepTheLevel()
{
    MemoryPressurePoller poller(m_proc->path(), period);
    watch(poller);
    poller.start();
    QVERIFY(m_proc->show(MemoryLevel::Warning));
    QTRY_COMPARE_WITH_TIMEOUT(m_levels, QList<MemoryLevel>{MemoryLevel::Warning}, deliveryTimeoutMs);

    // Figures that vanish are not a return to normal.
    // The meminfo figures alone are normal, so they go first.
    QVERIFY(QFile::remove(m_proc->path() + "/meminfo"));
    QVERIFY(QFile::remove(m_proc->path() + "/pressure/memory"));
    QTest::qWait(severalPeriodsMs);
    QCOMPARE(m_levels, QList<MemoryLevel>{MemoryLevel::Warning});

    QVERIFY(m_proc->show(MemoryLevel::Normal));
    QTRY_COMPARE_WITH_TIMEOUT(m_levels, (QList<MemoryLevel>{MemoryLevel::Warning, MemoryLevel::Normal}),
                              deliveryTimeoutMs);
}

void TestMemoryPressurePoller::currentLevel_data()
{
    QTest::addColumn<MemoryLevel>("level");
    QTest::addColumn<int>("variant");
    QTest::newRow("normal") << MemoryLevel::Normal << 0;
    QTest::newRow("warning from stalls") << MemoryLevel::Warning << 0;
    QTest::newRow("warning from stalls and memory") << MemoryLevel::Warning << 1;
    QTest::newRow("critical from stalls") << MemoryLevel::Critical << 0;
    QTest::newRow("critical from stalls and memory") << MemoryLevel::Critical << 1;
}

void TestMemoryPressurePoller::currentLevel()
{
    QFETCH(MemoryLevel, level);
    QFETCH(int, variant);
    QVERIFY(m_proc->show(level, variant));
    // A reading of its own; the poller need not be started.
    const MemoryPressurePoller poller(m_proc->path(), period);
    QCOMPARE(poller.currentLevel(), level);

    // Nothing to read is normal.
    const MemoryPressurePoller nowhere(m_proc->path() + "/missing", period);
    QCOMPARE(nowhere.currentLevel(), MemoryLevel::Normal);
}

// TARNIK_MEMORY_PRESSURE names a directory read instead of /proc.
void TestMemoryPressurePoller::pretendDirectoryFromTheEnvironment()
{
    QVERIFY(m_proc->show(MemoryLevel::Critical));
    qputenv("TARNIK_MEMORY_PRESSURE", QFile::encodeName(m_proc->path()));
    const std::unique_ptr<MemoryPressureSource> source = MemoryPressureSource::create();
    qunsetenv("TARNIK_MEMORY_PRESSURE");
    QCOMPARE(source->currentLevel(), MemoryLevel::Critical);
}

QTEST_GUILESS_MAIN(TestMemoryPressurePoller)

#include "tst_memorypressurepoller.moc"
