// The level meter when its input goes away or was never there, each case against an
// audio server of its own (or none), metered by a child process bound to that server.

#include "ownpulseserver.h"
#include "toneplayer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

// One probe process and the lines it has printed so far.
class Probe final {
public:
    explicit Probe(const QString &pulseServer, const QString &home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.start(QStringLiteral(LEVELMETER_PROBE), QStringList());
    }

    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool started() { return m_process.waitForStarted(10000); }

    void send(const char *command)
    {
        m_process.write(QByteArray(command) + '\n');
        m_process.waitForBytesWritten(5000);
    }

    /// Every line printed so far.
    const QStringList &lines()
    {
        m_process.waitForReadyRead(0);
        while (m_process.canReadLine())
            m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        return m_lines;
    }

    /// Waits up to `ms` for a line matching `pattern` after line `from`; its index or -1.
    qsizetype waitFor(const QString &pattern, int ms, qsizetype from = 0)
    {
        const QRegularExpression expression(pattern);
        const QDeadlineTimer deadline(ms);
        for (;;) {
            const QStringList &all = lines();
            for (qsizetype i = from; i < all.size(); ++i)
                if (expression.match(all.at(i)).hasMatch())
                    return i;
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return -1;
            m_process.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 200)));
        }
    }

    qsizetype count(const QString &pattern, qsizetype from = 0)
    {
        const QRegularExpression expression(pattern);
        const QStringList &all = lines();
        qsizetype n = 0;
        for (qsizetype i = from; i < all.size(); ++i)
            n += expression.match(all.at(i)).hasMatch() ? 1 : 0;
        return n;
    }

    /// Asks the probe to quit; its exit code, or -1 when it did not end by itself.
    int quit()
    {
        send("quit");
        if (!m_process.waitForFinished(10000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

    /// The last lines, for a failure message.
    QString tail()
    {
        const QStringList &all = lines();
        return all.mid(std::max<qsizetype>(all.size() - 12, 0)).join(QLatin1Char('\n'));
    }

private:
    QProcess m_process;
    QStringList m_lines;
};

const QString loudLevel = QStringLiteral("^level 0\\.[5-9]|^level 1 ");

} // namespace

class TestLevelMeterDevices final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void losingTheMicrophoneIsReportedOnce();
    void noInputDevice_data();
    void noInputDevice();
};

void TestLevelMeterDevices::initTestCase()
{
    for (const char *tool : {"pulseaudio", "pactl", "sox", "paplay"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs %1 to run an audio server of its own").arg(QString::fromLatin1(tool))));
}

void TestLevelMeterDevices::losingTheMicrophoneIsReportedOnce()
{
    // Two virtual microphones listening to one sink.
    OwnPulseServer server(QStringLiteral(
        "load-module module-null-sink sink_name=probe_sink\n"
        "load-module module-remap-source master=probe_sink.monitor source_name=probe_mic\n"
        "load-module module-remap-source master=probe_sink.monitor source_name=probe_spare\n"
        "set-default-sink probe_sink\n"
        "set-default-source probe_mic\n"));
    QVERIFY2(server.running(), qPrintable(server.log()));
    TonePlayer tone(30);
    QVERIFY(tone.ready());
    QVERIFY(tone.play(QStringLiteral("probe_sink"), server.address()));

    QTemporaryDir home;
    Probe probe(server.address(), home.path());
    QVERIFY(probe.started());
    probe.send("start");
    QVERIFY2(probe.waitFor(QStringLiteral("^running 1 probe_mic$"), 10000) >= 0, qPrintable(probe.tail()));
    QVERIFY2(probe.waitFor(loudLevel, 10000) >= 0, qPrintable(probe.tail()));

    // Unplug: unload the module that made the microphone.
    const std::optional<QString> modules = server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    QVERIFY(modules);
    const QRegularExpressionMatch module =
        QRegularExpression(QStringLiteral("^(\\d+)\\s+module-remap-source\\s+.*source_name=probe_mic(\\s|$)"),
                           QRegularExpression::MultilineOption).match(*modules);
    QVERIFY2(module.hasMatch(), qPrintable(*modules));
    QVERIFY(server.pactl({QStringLiteral("unload-module"), module.captured(1)}));

    const qsizetype lost = probe.waitFor(QStringLiteral("^disconnect"), 10000);
    QVERIFY2(lost >= 0, qPrintable(probe.tail()));
    QCOMPARE(probe.lines().at(lost), QStringLiteral("disconnect main"));
    // Reported once, and the meter is silent from then on.
    QTest::qWait(1500);
    QCOMPARE(probe.count(QStringLiteral("^disconnect")), 1);
    QCOMPARE(probe.count(QStringLiteral("^level"), lost), 0);
    probe.send("stop"); // does nothing: already stopped
    QVERIFY(probe.waitFor(QStringLiteral("^running 0 -$"), 5000, lost) >= 0);

    // A later start binds to the new default input.
    QVERIFY(server.pactl({QStringLiteral("set-default-source"), QStringLiteral("probe_spare")}));
    const qsizetype before = probe.lines().size();
    probe.send("start");
    QVERIFY2(probe.waitFor(QStringLiteral("^running 1 probe_spare$"), 10000, before) >= 0,
             qPrintable(probe.tail()));
    QVERIFY2(probe.waitFor(loudLevel, 10000, before) >= 0, qPrintable(probe.tail()));
    QCOMPARE(probe.quit(), 0);
}

void TestLevelMeterDevices::noInputDevice_data()
{
    QTest::addColumn<bool>("ownServer");
    QTest::newRow("an audio server without any input") << true;
    QTest::newRow("no audio server at all") << false;
}

void TestLevelMeterDevices::noInputDevice()
{
    QFETCH(bool, ownServer);
    QTemporaryDir home;
    std::unique_ptr<OwnPulseServer> server;
    QString address = QStringLiteral("unix:") + home.filePath(QStringLiteral("nothing-listens-here"));
    if (ownServer) {
        server = std::make_unique<OwnPulseServer>();
        QVERIFY2(server->running(), qPrintable(server->log()));
        const std::optional<QString> sources = server->pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
        QVERIFY(sources);
        QVERIFY2(sources->trimmed().isEmpty(), qPrintable(*sources));
        address = server->address();
    }

    Probe probe(address, home.path());
    QVERIFY(probe.started());
    probe.send("start");
    QVERIFY2(probe.waitFor(QStringLiteral("^running 0 -$"), 20000) >= 0,
             qPrintable(probe.tail() + probe.errors()));
    probe.send("start");
    QVERIFY(probe.waitFor(QStringLiteral("^running 0 -$"), 20000, 1) >= 0);
    // Quietly: no level and no loss reported.
    QTest::qWait(1000);
    QCOMPARE(probe.count(QStringLiteral("^(level|disconnect)")), 0);
    QCOMPARE(probe.quit(), 0);
}

QTEST_GUILESS_MAIN(TestLevelMeterDevices)
#include "tst_levelmeterdevices.moc"
