// The built tarnik as the desktop runs it: a second copy hands "show" to the first
// and exits at once, `tarnik --toggle` and `tarnik --cancel` reach the running copy
// (and say so when none runs), `tarnik --last` prints the newest kept dictation, and
// SIGTERM ends the first copy through its orderly quit. Every directory the program
// touches is a temporary one.

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

constexpr int kWaitMs = 30000;

class SecondCopy final : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QProcessEnvironment m_environment;

    QString path(const QString &name) const { return m_root.path() + QLatin1Char('/') + name; }

    /// Runs tarnik with these arguments to its end; returns the exit code, -1 when it hung.
    int run(const QStringList &arguments, QByteArray *errors = nullptr, QByteArray *output = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(QStringLiteral(TARNIK_BINARY), arguments);
        if (!process.waitForFinished(kWaitMs)) {
            process.kill();
            process.waitForFinished(kWaitMs);
            return -1;
        }
        if (errors)
            *errors = process.readAllStandardError();
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    /// Waits (bounded) until the first copy's error output holds `text` `count` times.
    static bool waitForLines(QProcess &process, QByteArray &seen, const QByteArray &text, int count)
    {
        for (int round = 0; round < 120 && seen.count(text) < count; ++round) {
            process.waitForReadyRead(250);
            seen += process.readAllStandardError();
        }
        return seen.count(text) >= count;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        for (const char *name : {"support", "home", "config", "run"})
            QVERIFY(QDir().mkpath(path(QString::fromLatin1(name))));
        QFile::setPermissions(path(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("TARNIK_SUPPORT"), path(QStringLiteral("support")));
        m_environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("home")));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        // No update checks, no window on the tester's screen, and the shell's diary on.
        m_environment.insert(QStringLiteral("TARNIK_APPCAST"), QString());
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarnik.shell.info=true"));
    }

    void toggleWithoutRunningCopy()
    {
        QByteArray errors;
        QCOMPARE(run({QStringLiteral("--toggle")}, &errors), 1);
        QVERIFY2(!errors.trimmed().isEmpty(), "says why");
        QCOMPARE(run({QStringLiteral("--cancel")}, &errors), 1);
        QCOMPARE(errors.trimmed(),
                 QByteArray("Tarnik is not running, so there is no dictation to cancel. Start Tarnik first."));
    }

    // `tarnik --last`: the newest entry, or a sentence and status 1 when there is none.
    void lastDictation_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<QByteArray>("said");  // the start of the sentence on standard error

        const QByteArray two = R"([{"time":"2026-12-16T10:00:02.000Z","text":"newest words\nover two lines"},)"
                               R"({"time":"2026-12-16T10:00:01.000Z","text":"older words"}])";
        QTest::newRow("two entries") << two << true << 0 << QByteArray("newest words\nover two lines\n")
                                     << QByteArray();
        QTest::newRow("control characters never printed")
            << QByteArray(R"([{"time":"2026-12-16T10:00:02.000Z","text":"a\u001b[2J\u001b]0;x\u0007b\r\nc\u009b"}])")
            << true << 0 << QByteArray("a[2J]0;xb\nc\n") << QByteArray();
        QTest::newRow("no file") << QByteArray() << true << 1 << QByteArray()
                                 << QByteArray("No dictation has been kept since you logged in.");
        QTest::newRow("emptied") << QByteArray("[]\n") << true << 1 << QByteArray()
                                 << QByteArray("No dictation has been kept since you logged in.");
        QTest::newRow("garbage") << QByteArray("{ half") << true << 1 << QByteArray()
                                 << QByteArray("No dictation has been kept since you logged in.");
        QTest::newRow("keeping off") << QByteArray() << false << 1 << QByteArray()
                                     << QByteArray("Tarnik does not keep recent dictations.");
    }
    void lastDictation()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, keep);
        QFETCH(QByteArray, printed);
        QFETCH(QByteArray, said);

        const QString recent = path(QStringLiteral("run/tarnik/recent"));
        QDir().mkpath(path(QStringLiteral("run/tarnik")));
        QFile::remove(recent);
        if (!file.isEmpty()) {
            QFile out(recent);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        QSettings settings(path(QStringLiteral("config/Tarnik/Tarnik.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("keepRecent"), keep);
        settings.sync();

        QByteArray errors;
        QByteArray output;
        QTEST(run({QStringLiteral("--last")}, &errors, &output), "status");
        QCOMPARE(output, printed);
        QVERIFY2(errors.startsWith(said), errors.constData());
        settings.remove(QStringLiteral("keepRecent"));
        QFile::remove(recent);
    }

    void secondCopyAndToggle()
    {
        QProcess first;
        first.setProcessEnvironment(m_environment);
        first.start(QStringLiteral(TARNIK_BINARY), {});
        QVERIFY(first.waitForStarted(kWaitMs));
        QByteArray seen;
        // A first run shows the setup window by itself.
        QVERIFY2(waitForLines(first, seen, "showing the setup window", 1), seen.constData());

        QCOMPARE(run({}), 0);
        QVERIFY2(waitForLines(first, seen, "showing the setup window", 2), seen.constData());

        QCOMPARE(run({QStringLiteral("--toggle")}), 0);
        QVERIFY2(waitForLines(first, seen, "toggling dictation", 1), seen.constData());
        QCOMPARE(run({QStringLiteral("--cancel")}), 0);
        QVERIFY2(waitForLines(first, seen, "cancelling dictation", 1), seen.constData());
        QCOMPARE(first.state(), QProcess::Running);

        // The kept dictations need no answer from the running copy, but do not disturb it.
        QDir().mkpath(path(QStringLiteral("run/tarnik")));
        QFile recent(path(QStringLiteral("run/tarnik/recent")));
        QVERIFY(recent.open(QIODevice::WriteOnly));
        recent.write(R"([{"time":"2026-12-16T10:00:00.000Z","text":"kept words"}])");
        recent.close();
        QByteArray output;
        QCOMPARE(run({QStringLiteral("--last")}, nullptr, &output), 0);
        QCOMPARE(output, QByteArray("kept words\n"));
        recent.remove();
        QCOMPARE(first.state(), QProcess::Running);

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(kWaitMs));
        seen += first.readAllStandardError();
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY2(seen.contains("quitting: stopping dictation"), seen.constData());

        // Gone means gone: nothing answers any more.
        QCOMPARE(run({QStringLiteral("--toggle")}), 1);
    }
};

} // namespace

QTEST_GUILESS_MAIN(SecondCopy)
#include "tst_secondcopy.moc"
