// Tarnik's and Scrivel's command lines: the modes each list of arguments picks, and
// what the built programs print and return for help, version and a wrong argument.

#include "commandline.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Lets Mode serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(CommandLine::Mode)

namespace {

// The empty Run that runProgram returns when a start fails or a run times out has status -1. No
// row expects -1, so such runs fail the comparison.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// A run without a display, without stdin and with private support and settings
// folders, so nothing of the machine's own Tarnik is read or started.
Run runProgram(const QString &program, const QStringList &arguments, const QString &home,
               const QByteArray &input = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without DISPLAY or WAYLAND_DISPLAY the tray refuses to start. The TARNIK_ variables and
    // XDG_RUNTIME_DIR are removed so that the host's settings cannot change what the programs
    // print.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "TARNIK_TIER", "TARNIK_MEMORY_GIB", "TARNIK_LLAMA",
                             "TARNIK_PROMPT", "XDG_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(name));
    // Both folders lie under the temporary home, so each run starts from empty support and
    // settings folders.
    environment.insert(QStringLiteral("TARNIK_SUPPORT"), home + QStringLiteral("/support"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    process.setProcessEnvironment(environment);
    // TARNIK_APP_DIR is a build-time macro naming the build tree, so the programs just built are
    // the ones run.
    process.start(QStringLiteral(TARNIK_APP_DIR "/bin/") + program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    // The write channel is always closed, so a program that reads standard input sees its end at
    // once instead of waiting until the timeout.
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    // After 30 seconds the process is killed and given 5 seconds to end, so no test leaves a
    // process behind.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    // A crash gives status -1, which no exit code the rows expect can match.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // An empty refusal marks an accepted argument list; a refused one carries the exact message
    // the parser must produce.
    void parse_data()
    {
        using Mode = CommandLine::Mode;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("autostart");
        QTest::addColumn<QString>("refusal");

        QTest::newRow("nothing: the tray") << QStringList{} << Mode::Tray << false << QString();
        QTest::newRow("login entry") << QStringList{"--autostart"} << Mode::Tray << true << QString();
        QTest::newRow("help") << QStringList{"--help"} << Mode::Help << false << QString();
        QTest::newRow("short help") << QStringList{"-h"} << Mode::Help << false << QString();
        QTest::newRow("version") << QStringList{"--version"} << Mode::Version << false << QString();
        // A help or version request outranks any mode given with it, whatever the order.
        QTest::newRow("help wins over a mode") << QStringList{"--hardware", "--help"} << Mode::Help << false
                                               << QString();
        QTest::newRow("version wins over a mode") << QStringList{"--toggle", "--version"} << Mode::Version << false
                                                  << QString();
        // When two modes are given, --prepare-models is chosen over --hardware.
        QTest::newRow("prepare wins over hardware")
            << QStringList{"--hardware", "--prepare-models"} << Mode::PrepareModels << false << QString();
        QTest::newRow("hardware") << QStringList{"--hardware"} << Mode::Hardware << false << QString();
        QTest::newRow("toggle") << QStringList{"--toggle"} << Mode::Toggle << false << QString();
        QTest::newRow("cancel") << QStringList{"--cancel"} << Mode::Cancel << false << QString();
        QTest::newRow("last") << QStringList{"--last"} << Mode::Last << false << QString();
        QTest::newRow("a mode with the login option") << QStringList{"--autostart", "--hardware"} << Mode::Hardware
                                                      << true << QString();
        // "-session" takes the next argument as its value, so the ID is not refused as an
        // unexpected argument; session restore still leads to the tray.
        QTest::newRow("session restore") << QStringList{"-session", "10d2c3e4f5", "--autostart"} << Mode::Tray
                                         << true << QString();
        // The "=value" form of the session option is accepted without taking the next argument,
        // and autostart stays false when --autostart is not given.
        QTest::newRow("session restore, double dash")
            << QStringList{"--session=10d2c3e4f5"} << Mode::Tray << false << QString();
        // Qt's own options are accepted, "-platform" with its separate value and "-style" joined
        // by "=".
        QTest::newRow("Qt platform and style") << QStringList{"-platform", "xcb", "-style=Fusion", "-reverse"}
                                               << Mode::Tray << false << QString();

        // Every refusal ends with this same pointer to the help text.
        const QString pointer = QStringLiteral(". Run tarnik --help to see the options.");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << Mode::Refused << false
                                        << "tarnik: unknown option '--bogus'" + pointer;
        // The refusal names only the option, leaving out its value after "=".
        QTest::newRow("unknown option with a value")
            << QStringList{"--bogus=3"} << Mode::Refused << false << "tarnik: unknown option '--bogus'" + pointer;
        QTest::newRow("unknown short option") << QStringList{"-x"} << Mode::Refused << false
                                              << "tarnik: unknown option '-x'" + pointer;
        QTest::newRow("unknown option beside a mode")
            << QStringList{"--hardware", "--verbose"} << Mode::Refused << false
            << "tarnik: unknown option '--verbose'" + pointer;
        // An unknown option is refused even next to --help, whereas a known mode next to --help
        // yields to help.
        QTest::newRow("unknown option beside help")
            << QStringList{"--help", "--bogus"} << Mode::Refused << false << "tarnik: unknown option '--bogus'" + pointer;
        // A mode that takes no value is refused when one is joined to it.
        QTest::newRow("a value for a mode") << QStringList{"--hardware=yes"} << Mode::Refused << false
                                            << "tarnik: unexpected value after '--hardware'" + pointer;
        // A bare argument, such as a file that a desktop launcher might pass, is refused rather
        // than ignored.
        QTest::newRow("a file, as a launcher's %f would pass")
            << QStringList{"notes.txt"} << Mode::Refused << false << "tarnik: unexpected argument 'notes.txt'" + pointer;
        QTest::newRow("session without its value")
            << QStringList{"-session"} << Mode::Refused << false
            << "tarnik: the option '-session' needs a value" + pointer;
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Mode, mode);
        QFETCH(bool, autostart);
        QFETCH(QString, refusal);

        const CommandLine parsed = CommandLine::parse(arguments);
        QCOMPARE(parsed.mode, mode);
        // autostart is compared only for accepted lists; for a refused list the test sets no value
        // for it.
        if (mode != CommandLine::Mode::Refused)
            QCOMPARE(parsed.autostart, autostart);
        QCOMPARE(parsed.refusal, refusal);
    }

    void helpFitsOneScreen()
    {
        // Splitting on '\n' counts an empty piece after a final line feed, so a help text ending
        // in one has at most 24 real lines. Line width is counted in UTF-16 units.
        const QStringList lines = CommandLine::helpText().split(QLatin1Char('\n'));
        QVERIFY2(lines.size() <= 25, qPrintable(QString::number(lines.size())));
        for (const QString &line : lines)
            QVERIFY2(line.size() <= 80, qPrintable(line));
        // Every option and every environment variable listed here must appear somewhere in the
        // help text.
        for (const char *name : {"--toggle", "--cancel", "--last", "--hardware", "--prepare-models", "--autostart",
                                 "--help", "--version", "TARNIK_SUPPORT", "TARNIK_MEMORY_GIB", "TARNIK_TIER",
                                 "TARNIK_APPCAST", "TARNIK_VOXTYPE", "TARNIK_LLAMA_SERVER"})
            QVERIFY2(CommandLine::helpText().contains(QLatin1String(name)), name);
    }

    void programs_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");

        // TARNIK_VERSION is a build-time macro, so the version output is checked against the same
        // string the programs were built with.
        const QString version = QStringLiteral(TARNIK_VERSION);
        QTest::newRow("tarnik --help") << "tarnik" << QStringList{"--help"} << QByteArray() << 0
                                       << CommandLine::helpText() << QString();
        QTest::newRow("tarnik --version") << "tarnik" << QStringList{"--version"} << QByteArray() << 0
                                          << "tarnik " + version + "\n" << QString();
        // A refused argument list exits with status 2, prints nothing on standard output, and
        // writes one line to standard error.
        QTest::newRow("tarnik unknown option")
            << "tarnik" << QStringList{"--bogus"} << QByteArray() << 2 << QString()
            << "tarnik: unknown option '--bogus'. Run tarnik --help to see the options.\n";
        // The unknown option is reported even when a valid mode comes first.
        QTest::newRow("tarnik unknown option beside a mode")
            << "tarnik" << QStringList{"--hardware", "--bogus"} << QByteArray() << 2 << QString()
            << "tarnik: unknown option '--bogus'. Run tarnik --help to see the options.\n";
        // Accepted arguments still reach the tray, which says it has no display.
        QTest::newRow("tarnik session restore without a display")
            << "tarnik" << QStringList{"-session", "10d2c3e4f5", "--autostart"} << QByteArray() << 1 << QString()
            << "tarnik: no display to show the tray and the overlay on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
               "start it from a desktop session, or use tarnik --hardware or tarnik --prepare-models, which need none.\n";

        QTest::newRow("scrivel --help") << "scrivel" << QStringList{"--help"} << QByteArray() << 0
                                        << "Usage: scrivel < transcript\n" << QString();
        QTest::newRow("scrivel --version") << "scrivel" << QStringList{"--version"} << QByteArray() << 0
                                           << "scrivel " + version + "\n" << QString();
        // Even with input waiting, an unknown option gives status 2 and nothing on standard
        // output.
        QTest::newRow("scrivel unknown option")
            << "scrivel" << QStringList{"--bogus"} << QByteArray("hello there") << 2 << QString()
            << "scrivel: unknown option '--bogus'. Run scrivel --help to see the options.\n";
        // Help is refused when any extra argument follows it.
        QTest::newRow("scrivel help with more") << "scrivel" << QStringList{"--help", "now"} << QByteArray() << 2
                                                << QString()
                                                << "scrivel: unexpected argument 'now'. Run scrivel --help to see the options.\n";
        // Without options Scrivel still filters standard input: here without a
        // request template, so the tidied transcript comes back with its one line.
        QTest::newRow("scrivel without options")
            << "scrivel" << QStringList{} << QByteArray("hello there") << 0 << "hello there"
            << "Scrivel: no cleanup request template; typing the raw transcript\n";
    }

    void programs()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);

        // Each row gets its own temporary home, removed when home goes out of scope, so no run
        // sees another run's files.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const Run run = runProgram(program, arguments, home.path(), input);
        QCOMPARE(run.status, status);
        // Help texts are compared by their first line; the full text is the parser's own.
        if (program == QLatin1String("scrivel") && out.startsWith(QLatin1String("Usage")))
            QCOMPARE(run.out.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n'), out);
        else
            QCOMPARE(run.out, out);
        // Standard error is compared in full, including its final line feed.
        QCOMPARE(run.err, err);
    }
};

// Starts a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
