// The session decision and what follows from it: which Qt platform the windows use,
// whether the tray application may start at all, which hotkey registrar a session
// gets (never an X11 grab in a Wayland session, even with XWayland), the command a
// desktop key runs, and the start policy where no global shortcut exists.

#include "platform/displaysession.h"
#include "platform/gui/hotkeyregistrarfactory.h"
#include "platform/gui/x11hotkeyregistrar.h"
#include "shell/delegate.h"
#include "shell/startpolicy.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds an environment from "NAME=value" strings, splitting at the first '=' only, so "A=b=c"
// gives A the value "b=c" and "DISPLAY=" gives DISPLAY an empty value.
QProcessEnvironment environmentOf(const QStringList &assignments)
{
    // Starts empty instead of from the system environment, so each row sees only the variables it
    // lists.
    QProcessEnvironment environment;
    for (const QString &assignment : assignments) {
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        environment.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    return environment;
}

} // namespace

class TestWaylandSession final : public QObject {
    Q_OBJECT

private slots:
    // Each row gives an environment, the expected Wayland flag, whether any display is reachable
    // and the expected Qt platform name. The rows set the rules: a reachable X display pins xcb
    // even beside a Wayland compositor or a QT_QPA_PLATFORM=wayland request, wayland is chosen
    // only when no X display exists, XDG_SESSION_TYPE is read case-insensitively but reaches no
    // display on its own, and empty variables count as unset.
    void decision_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("anyDisplay");
        QTest::addColumn<QByteArray>("platform");

        QTest::newRow("X11 session") << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=x11"} << false << true
                                     << QByteArray("xcb");
        QTest::newRow("Wayland with XWayland pins xcb")
            << QStringList{"DISPLAY=:1", "WAYLAND_DISPLAY=wayland-0"} << true << true << QByteArray("xcb");
        QTest::newRow("Wayland with XWayland overrides a wayland platform")
            << QStringList{"DISPLAY=:1", "WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM=wayland"} << true << true
            << QByteArray("xcb");
        QTest::newRow("Wayland only") << QStringList{"WAYLAND_DISPLAY=wayland-1"} << true << true
                                      << QByteArray("wayland");
        QTest::newRow("the login manager says Wayland, only X reachable")
            << QStringList{"DISPLAY=:1", "XDG_SESSION_TYPE=wayland"} << true << true << QByteArray("xcb");
        QTest::newRow("session type in capitals") << QStringList{"DISPLAY=:1", "XDG_SESSION_TYPE=Wayland"} << true
                                                  << true << QByteArray("xcb");
        QTest::newRow("no display (ssh)") << QStringList{"XDG_SESSION_TYPE=tty"} << false << false << QByteArray();
        QTest::newRow("empty variables are no display") << QStringList{"DISPLAY=", "WAYLAND_DISPLAY="} << false
                                                        << false << QByteArray();
        QTest::newRow("Wayland session type without a compositor")
            << QStringList{"XDG_SESSION_TYPE=wayland"} << true << false << QByteArray();
        // QT_QPA_PLATFORM=offscreen counts as a display although no server variable is set, and no
        // platform is expected for it.
        QTest::newRow("a displayless platform asked for") << QStringList{"QT_QPA_PLATFORM=offscreen"} << false
                                                          << true << QByteArray();
    }

    // Parses the row's environment with DisplaySession::from and checks all three results on the
    // same session value.
    void decision()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, wayland);
        QFETCH(bool, anyDisplay);
        QFETCH(QByteArray, platform);

        const DisplaySession session = DisplaySession::from(environmentOf(environment));
        QCOMPARE(session.wayland, wayland);
        QCOMPARE(session.anyDisplay(), anyDisplay);
        QCOMPARE(session.qtPlatform(), platform);
    }

    // Runs the built program with no display: the tray and login starts must fail with status 1
    // and explain why, while the hardware report must succeed silently.
    void withoutDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("explains");

        QTest::newRow("tray mode") << QStringList{} << 1 << true;
        QTest::newRow("login start") << QStringList{"--autostart"} << 1 << true;
        QTest::newRow("the hardware report needs none") << QStringList{"--hardware"} << 0 << false;
    }

    void withoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(bool, explains);

        // The temporary folder stands in for HOME, config, support and runtime folders, so the
        // child never touches the real user's files; it is removed when the test ends.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // Starts from the real environment but removes the four variables the session decision
        // reads, so the child sees no display whatever session runs the test.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("TARNIK_SUPPORT"), home.filePath(QStringLiteral("support")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        environment.insert(QStringLiteral("TARNIK_APPCAST"), QString());

        QProcess tarnik;
        tarnik.setProcessEnvironment(environment);
        // TARNIK_APP_DIR is a compile-time macro joined to the literal, giving the path of the
        // built program.
        tarnik.start(QStringLiteral(TARNIK_APP_DIR "/bin/tarnik"), arguments);
        // Timeouts are in milliseconds, 10 s to start and 30 s to finish, so a hung child fails
        // the test instead of blocking it.
        QVERIFY(tarnik.waitForStarted(10000));
        QVERIFY(tarnik.waitForFinished(30000));
        const QString errors = QString::fromLocal8Bit(tarnik.readAllStandardError());
        QCOMPARE(tarnik.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tarnik.exitCode(), status);
        if (explains) {
            // The explanation must be exactly one line naming the missing display and the two
            // options that work without one.
            QCOMPARE(errors.count(QLatin1Char('\n')), 1);
            QVERIFY2(errors.contains(QLatin1String("no display")), qPrintable(errors));
            QVERIFY2(errors.contains(QLatin1String("--hardware")), qPrintable(errors));
            QVERIFY2(errors.contains(QLatin1String("--prepare-models")), qPrintable(errors));
        }
    }

    // Only a plain X11 session gets the X11 grab and offers a global shortcut; an XWayland DISPLAY
    // beside WAYLAND_DISPLAY, or XDG_SESSION_TYPE=wayland, gets neither.
    void hotkeyChoice_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("x11Grab");
        QTest::addColumn<bool>("offered");

        QTest::newRow("X11 session grabs") << QStringList{"DISPLAY=:0"} << true << true;
        QTest::newRow("XWayland never grabs")
            << QStringList{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0"} << false << false;
        QTest::newRow("a Wayland login never grabs") << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=wayland"}
                                                     << false << false;
    }

    void hotkeyChoice()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, x11Grab);
        QFETCH(bool, offered);
        // Registrars are built against the running application's display, so this test runs only
        // on xcb; main picks offscreen when no DISPLAY is set, which makes it skip.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the test X display");

        // A bus with no portal on it.
        const QDBusConnection noBus(QStringLiteral("tarnik-no-bus"));
        // With no portal reachable, the Wayland rows must still get a registrar rather than null,
        // one that offers no shortcut and refuses to register the default one.
        const std::unique_ptr<HotkeyRegistrar> registrar =
            createHotkeyRegistrar(DisplaySession::from(environmentOf(environment)), noBus);
        QVERIFY(registrar);
        QCOMPARE(registrar->path() == ShortcutPath::X11Grab, x11Grab);
        QCOMPARE(registrar->offersGlobalShortcut(), offered);
        if (!offered)
            QVERIFY(!registrar->registerShortcut(Shortcut::defaultShortcut()));
    }

    // A plain path stays bare; others are wrapped in single quotes, with an inner quote written as
    // '\'' (close, escaped quote, reopen), so "/home/o'neil/tarnik" becomes
    // '/home/o'\''neil/tarnik' and $(x) is never expanded by a shell.
    void toggleCommand_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("command");

        QTest::newRow("plain path") << "/opt/tarnik/bin/tarnik" << "/opt/tarnik/bin/tarnik --toggle";
        QTest::newRow("a space is quoted") << "/home/ann/My Apps/tarnik"
                                           << "'/home/ann/My Apps/tarnik' --toggle";
        QTest::newRow("a quote inside quotes") << "/home/o'neil/tarnik" << "'/home/o'\\''neil/tarnik' --toggle";
        QTest::newRow("shell characters stay literal") << "/tmp/$(x)/tarnik" << "'/tmp/$(x)/tarnik' --toggle";
    }

    void toggleCommand()
    {
        QFETCH(QString, executable);
        QFETCH(QString, command);
        QCOMPARE(Delegate::toggleCommand(executable), command);
    }

    void startPolicy_data()
    {
        QTest::addColumn<int>("hotkey");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("shows");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("noGlobalShortcut");

        // The Hotkey values go into the table as plain ints and are cast back in startPolicy, so
        // the column type stays int.
        const int none = int(StartPolicy::Hotkey::NotOffered);
        const int taken = int(StartPolicy::Hotkey::Taken);
        const int registered = int(StartPolicy::Hotkey::Registered);
        // With no global shortcut, dictation waits on the first run with the window shown, starts
        // on later runs, and a quiet login start also hides the window; a taken shortcut never
        // starts and shows the window, while a registered one starts without it.
        QTest::newRow("none: first run") << none << false << false << false << true << false << true;
        QTest::newRow("none: later run starts") << none << true << false << true << true << false << true;
        QTest::newRow("none: login starts quietly") << none << true << true << true << false << false << true;
        QTest::newRow("taken still waits") << taken << true << true << false << true << true << false;
        QTest::newRow("registered") << registered << true << true << true << false << false << false;
    }

    void startPolicy()
    {
        QFETCH(int, hotkey);
        QFETCH(bool, onboarded);
        QFETCH(bool, quiet);
        QFETCH(bool, starts);
        QFETCH(bool, shows);
        QFETCH(bool, taken);
        QFETCH(bool, noGlobalShortcut);

        // Casts the row's int back to the enum before deciding.
        const StartPolicy policy = StartPolicy::decide(StartPolicy::Hotkey(hotkey), onboarded, quiet);
        QCOMPARE(policy.startDictation, starts);
        QCOMPARE(policy.showWindow, shows);
        QCOMPARE(policy.shortcutTaken, taken);
        QCOMPARE(policy.noGlobalShortcut, noGlobalShortcut);
    }
};

// QApplication must exist before the tests run, since hotkeyChoice reads its platform name; with
// neither DISPLAY nor QT_QPA_PLATFORM set, offscreen is forced so it can be built with no display.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestWaylandSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_waylandsession.moc"
