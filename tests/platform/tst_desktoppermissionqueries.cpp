/*
 * Tests DesktopPermissionQueries' answers about typing (accessibility) and microphone grants on
 * X11, on Wayland and with no window system, along with its later microphone answer and its
 * help-page prompt. Cases that can run here swap environment variables with ScopedEnv for the
 * length of one test. Cases that need a display, platform or sound server other than this
 * process's run through probe(), which starts the PERMISSION_PROBE program and reads back its
 * name=answer lines. Opened URLs go to catchUrl in place of the desktop: initTestCase registers it
 * for file URLs, init empties the list before each test, and cleanupTestCase removes it. main sets
 * up the environment before QGuiApplication is built, because the platform plugin is chosen at
 * that point.
 */
#include "platform/gui/desktoppermissionqueries.h"

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <unistd.h>

namespace {

// Waits generously: the machine is shared with other tests.
constexpr int waitMs = 20000;

// Built by string-literal concatenation with the TARNIK_APP_DIR macro; the prompt tests expect
// permissions.html in this directory.
const QString installedResources = QStringLiteral(TARNIK_APP_DIR "/share/tarnik");

// Whether the test run provides a sound server (PULSE_SERVER was set).
bool soundServerGiven = false;

// True only when the running platform plugin is xcb; main switches to offscreen when neither
// DISPLAY nor QT_QPA_PLATFORM is set, so this is false in that case.
bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Sets an environment variable for the rest of a scope.
class ScopedEnv final {
public:
    // Records whether the variable existed and what it held before overwriting it, so the
    // destructor can put back either state.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // A variable that was unset is removed, not left as an empty string, because the code
        // under test may tell the two apart.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // Copying is disabled: two copies would each restore the old value, and the later one could
    // undo a newer change.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestDesktopPermissionQueries final : public QObject {
    Q_OBJECT

public slots:
    // Stands in for the desktop's browser.
    void catchUrl(const QUrl &url) { m_opened.append(url); }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void typingOnX11NeedsXTest();
    void typingOnX11WithoutXTest();
    void typingOnWaylandNeedsWritableUinput_data();
    void typingOnWaylandNeedsWritableUinput();
    void typingOnWaylandThroughTheDesktop_data();
    void typingOnWaylandThroughTheDesktop();
    void typingImpossibleWithoutAWindowSystem();
    void microphoneWithDefaultSource();
    void microphoneMissingWithoutSoundServer();
    void requestAnswersLaterOnMainThread();
    void requestDroppedWhenQueriesGo();
    void promptOpensHelpPageWhenAGrantIsMissing();
    void promptShowsNothingWithBothGrants();
    void missingHelpPageOpensNothing();

private:
    // Runs the probe with extra environment; its lines as name → answer.
    QMap<QString, QString> probe(const QStringList &environment, const QStringList &arguments = {});

    // Every URL handed to catchUrl, in the order they were opened.
    QList<QUrl> m_opened;
};

void TestDesktopPermissionQueries::initTestCase()
{
    // From here on, QDesktopServices::openUrl on a file URL calls catchUrl on this object by name
    // instead of starting a program, so a prompt can be seen without anything opening.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "catchUrl");
}

void TestDesktopPermissionQueries::init()
{
    // Emptied before each test so that each compares only the URLs it opened itself.
    m_opened.clear();
}

void TestDesktopPermissionQueries::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// Returns an empty map when the probe hangs, crashes or exits with a non-zero code, so the
// callers' value() lookups give an empty string and their comparisons fail.
QMap<QString, QString> TestDesktopPermissionQueries::probe(const QStringList &environment,
                                                           const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each entry is split at its first '=', so a value may hold more '=': "PULSE_SERVER=unix:/a=b"
    // gives name PULSE_SERVER and value "unix:/a=b".
    for (const QString &entry : environment) {
        const qsizetype equals = entry.indexOf('=');
        env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PERMISSION_PROBE), arguments);
    QMap<QString, QString> answers;
    // On a timeout the child is killed and waited for again, so QProcess is not destroyed while
    // the child still runs.
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished(waitMs);
        qWarning("the probe did not finish");
        return answers;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("the probe failed: %s", process.readAllStandardError().constData());
        return answers;
    }
    // equals > 0 skips blank lines and lines that start with '='; "microphone=missing" becomes key
    // "microphone" and value "missing".
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            answers.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return answers;
}

void TestDesktopPermissionQueries::typingOnX11NeedsXTest()
{
    if (!onX11())
        QSKIP("needs an X display with XTEST: DISPLAY is unset (run under Xvfb, as scripts/test does)");
    // Only the resource directory is given, so the system's own typing device is checked.
    DesktopPermissionQueries queries(installedResources);
    QCOMPARE(DesktopPermissionQueries::session(), DesktopPermissionQueries::Session::X11);
    QVERIFY(DesktopPermissionQueries::displayHasXTest());
    QVERIFY(queries.accessibilityGranted());
}

void TestDesktopPermissionQueries::typingOnX11WithoutXTest()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("needs Xvfb to start a display without XTEST");

    // A display of our own with XTEST turned off; it reports its number on stdout.
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd 1 makes Xvfb print its chosen display number on standard output, so no fixed
    // number is needed that another test might already hold.
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp", "-extension", "XTEST"});
    // The guard stops the server on every way out of the test, a failed QVERIFY included, and
    // kills it when terminate does not end it within waitMs.
    const auto stopServer = qScopeGuard([&server] {
        server.terminate();
        if (!server.waitForFinished(waitMs)) {
            server.kill();
            server.waitForFinished(waitMs);
        }
    });
    QVERIFY2(server.waitForStarted(waitMs), "Xvfb did not start");
    QByteArray number;
    // At most 10 reads of waitMs / 10 each (10 × 2000 ms), ending at the first newline or as soon
    // as Xvfb stops running without sending more.
    for (int turn = 0; turn < 10 && !number.contains('\n'); ++turn) {
        if (!server.waitForReadyRead(waitMs / 10) && server.state() != QProcess::Running)
            break;
        number += server.readAllStandardOutput();
    }
    number = number.trimmed();
    // When no number came, Xvfb's error output becomes the failure message.
    QVERIFY2(!number.isEmpty(), server.readAllStandardError().constData());

    // A separate process is needed: this process's platform plugin was fixed at startup, while the
    // probe connects to the new display with xcb forced.
    const QMap<QString, QString> answers =
        probe({"DISPLAY=:" + QString::fromLatin1(number), "QT_QPA_PLATFORM=xcb"});
    QCOMPARE(answers.value("accessibility"), QStringLiteral("missing"));
}

void TestDesktopPermissionQueries::typingOnWaylandNeedsWritableUinput_data()
{
    QTest::addColumn<QString>("device");  // "writable", "read-only" or "absent"
    QTest::addColumn<bool>("granted");
    QTest::newRow("writable device") << "writable" << true;
    QTest::newRow("read-only device") << "read-only" << false;
    QTest::newRow("no device") << "absent" << false;
}

void TestDesktopPermissionQueries::typingOnWaylandNeedsWritableUinput()
{
    QFETCH(QString, device);
    QFETCH(bool, granted);
    // Root can write to a file whatever its mode bits, so the read-only row would prove nothing.
    if (device == "read-only" && ::geteuid() == 0)
        QSKIP("root may write to any file");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("uinput");
    // The "absent" row never creates the file, so the path points into an empty temporary
    // directory.
    if (device != "absent") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        if (device == "read-only")
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
    }

    // Inside a Wayland session XTEST does not count, even where the X display has it.
    const ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-tarnik-test");
    // No desktop whose own typing driver could stand in for the device.
    const ScopedEnv noDesktop("XDG_CURRENT_DESKTOP", "");
    const ScopedEnv noSway("SWAYSOCK", "");
    // main unset WAYLAND_DISPLAY, so this shows that the scoped value alone makes session() report
    // Wayland.
    QCOMPARE(DesktopPermissionQueries::session(), DesktopPermissionQueries::Session::Wayland);
    // The second argument is the device path to check in place of the system's.
    DesktopPermissionQueries queries(installedResources, path);
    QCOMPARE(queries.accessibilityGranted(), granted);
}

void TestDesktopPermissionQueries::typingOnWaylandThroughTheDesktop_data()
{
    // Kept as QByteArray so it can go straight into ScopedEnv.
    QTest::addColumn<QByteArray>("desktop");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("granted");
    // Only the matching pairs grant typing: sway with wtype and GNOME with eitype; wtype under
    // GNOME or Weston does not.
    QTest::newRow("sway with wtype") << QByteArray("sway") << "wtype" << true;
    QTest::newRow("GNOME with eitype") << QByteArray("GNOME") << "eitype" << true;
    QTest::newRow("GNOME with wtype, which cannot type there") << QByteArray("GNOME") << "wtype" << false;
    QTest::newRow("sway without a driver") << QByteArray("sway") << "" << false;
    QTest::newRow("unknown desktop with wtype") << QByteArray("Weston") << "wtype" << false;
}

// Without /dev/uinput, a driver that types through the desktop itself still types.
void TestDesktopPermissionQueries::typingOnWaylandThroughTheDesktop()
{
    QFETCH(QByteArray, desktop);
    QFETCH(QString, installed);
    QFETCH(bool, granted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!installed.isEmpty()) {
        // The driver is a do-nothing shell script that the owner may read and run, so only its
        // name and executable bit can decide the result.
        QFile driver(dir.filePath(installed));
        QVERIFY(driver.open(QIODevice::WriteOnly));
        driver.write("#!/bin/sh\n");
        driver.close();
        QVERIFY(driver.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    const ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-tarnik-test");
    const ScopedEnv current("XDG_CURRENT_DESKTOP", desktop);
    // PATH holds only the temporary directory, so no driver installed on the machine can be found.
    const ScopedEnv path("PATH", dir.path().toLocal8Bit());
    // "no-uinput" is never created, so the device path is absent for every row.
    DesktopPermissionQueries queries(installedResources, dir.filePath("no-uinput"));
    QCOMPARE(queries.accessibilityGranted(), granted);
}

void TestDesktopPermissionQueries::typingImpossibleWithoutAWindowSystem()
{
    // The offscreen platform is tried in a child process, because this process's platform cannot
    // change after startup.
    const QMap<QString, QString> answers = probe({"QT_QPA_PLATFORM=offscreen"});
    QCOMPARE(answers.value("accessibility"), QStringLiteral("missing"));
}

void TestDesktopPermissionQueries::microphoneWithDefaultSource()
{
    // soundServerGiven is set by main from PULSE_SERVER before any test runs.
    if (!soundServerGiven)
        QSKIP("needs the test sound server with a default source: PULSE_SERVER is unset (scripts/test starts one)");
    DesktopPermissionQueries queries(installedResources);
    QVERIFY(queries.microphoneGranted());
}

void TestDesktopPermissionQueries::microphoneMissingWithoutSoundServer()
{
    // Qt keeps one connection to the sound server per process, so the dead server is
    // tried in a process of its own.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The socket is named inside a new, empty temporary directory, so connecting must fail;
    // offscreen lets the child start with or without a display.
    const QMap<QString, QString> answers =
        probe({"PULSE_SERVER=unix:" + dir.filePath("no-such-socket"), "QT_QPA_PLATFORM=offscreen"});
    QCOMPARE(answers.value("microphone"), QStringLiteral("missing"));
}

void TestDesktopPermissionQueries::requestAnswersLaterOnMainThread()
{
    DesktopPermissionQueries queries(installedResources);
    int answers = 0;
    bool answer = false;
    bool onMainThread = false;
    // The callback counts its calls and records the answer and its thread in locals captured by
    // reference.
    queries.requestMicrophone([&](bool granted) {
        ++answers;
        answer = granted;
        onMainThread = QThread::currentThread() == qApp->thread();
    });
    // Like a system dialog's answer, it comes after the request returns.
    QCOMPARE(answers, 0);
    // QTRY_COMPARE_WITH_TIMEOUT runs the event loop until the count reaches 1, failing after
    // waitMs.
    QTRY_COMPARE_WITH_TIMEOUT(answers, 1, waitMs);
    QVERIFY(onMainThread);
    // The later answer must match the immediate microphoneGranted() query.
    QCOMPARE(answer, queries.microphoneGranted());
}

void TestDesktopPermissionQueries::requestDroppedWhenQueriesGo()
{
    bool answered = false;
    {
        DesktopPermissionQueries queries(installedResources);
        // The queries object is destroyed at the end of this block, before the event loop has run
        // once.
        queries.requestMicrophone([&](bool) { answered = true; });
    }
    // Two passes of the event loop give any queued answer a chance to arrive; the callback must
    // still not run.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(!answered);
}

void TestDesktopPermissionQueries::promptOpensHelpPageWhenAGrantIsMissing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Typing is impossible: a Wayland session without the device.
    const ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-tarnik-test");
    const ScopedEnv noDesktop("XDG_CURRENT_DESKTOP", "");
    const ScopedEnv noSway("SWAYSOCK", "");
    DesktopPermissionQueries queries(installedResources, dir.filePath("no-uinput"));
    // Precondition for the prompt: typing has to be missing here, otherwise nothing is expected to
    // open.
    QVERIFY(!queries.accessibilityGranted());

    queries.promptAccessibility();
    const QString page = installedResources + "/permissions.html";
    // Exactly one URL, the installed page, may have been opened.
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(page)});

    // The installed page explains both grants.
    QFile file(page);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray html = file.readAll();
    QVERIFY(html.contains("pactl set-default-source"));
    QVERIFY(html.contains("XTEST"));
    QVERIFY(html.contains("/dev/uinput"));
}

void TestDesktopPermissionQueries::promptShowsNothingWithBothGrants()
{
    if (!onX11() || !soundServerGiven)
        QSKIP("needs the test display and sound server: DISPLAY or PULSE_SERVER is unset (run under scripts/test)");
    DesktopPermissionQueries queries(installedResources);
    QVERIFY(queries.microphoneGranted());
    QVERIFY(queries.accessibilityGranted());
    queries.promptAccessibility();
    // With both grants held, the prompt opens no URL.
    QCOMPARE(m_opened, QList<QUrl>());
}

void TestDesktopPermissionQueries::missingHelpPageOpensNothing()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    // The resource directory is empty, so permissions.html cannot be found.
    DesktopPermissionQueries queries(empty.path());
    // QTest fails the test unless a warning matching this pattern is emitted, and keeps it out of
    // the output.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("permissions help page is missing"));
    QVERIFY(!queries.openHelpPage());
    QCOMPARE(m_opened, QList<QUrl>());
}

int main(int argc, char **argv)
{
    // Started from a Wayland desktop, the tests would otherwise judge that session
    // instead of the X display under test; the probes inherit this too.
    qunsetenv("WAYLAND_DISPLAY");
    // Without the test's sound server, a dead address keeps the sound library from
    // starting a server of its own that would outlive the test.
    soundServerGiven = !qEnvironmentVariableIsEmpty("PULSE_SERVER");
    // Set before QGuiApplication and before any probe starts, so in-process queries and probes,
    // which copy the system environment, all see the dead address.
    if (!soundServerGiven)
        qputenv("PULSE_SERVER", "unix:/nonexistent/tarnik-test-no-sound-server");
    // Without a display the xcb plugin cannot start; the tests that need one then skip.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Built only after the environment changes above, because the platform plugin is chosen when
    // the application is created.
    QGuiApplication app(argc, argv);
    TestDesktopPermissionQueries test;
    // qExec runs every private slot as a test, in declaration order, wrapped by initTestCase, init
    // and cleanupTestCase.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktoppermissionqueries.moc"
