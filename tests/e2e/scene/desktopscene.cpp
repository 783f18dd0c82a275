/*
 * Builds a throwaway installation of the app in a temporary root and drives it for end-to-end
 * tests. assemble copies the built resources, the app's executables and the two engine doubles
 * into place. It also writes a one-tier model catalogue with model files already stamped as
 * verified, marks the first run done, and prepares an environment that points every XDG path into
 * the root. start launches the app with that environment and appends its stdout and stderr to
 * files under work(). The query methods then read everything back from files: status lines from
 * stderr, engine state from the runtime state file, pids and events from the doubles' JSON-lines
 * logs, and typed text from a record-separated file. fail keeps only the first error, so callers
 * check valid() after a setup step.
 */
#include "desktopscene.h"

#include "speech.h"
#include "stagedpath.h"
#include "xdotool.h"

#include "../../support/jsonlines.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>
#include <csignal>
#include <sys/types.h>

namespace {

// Small stand-ins for the models: only their sizes and digests are ever checked.
const QByteArray kWhisper(4096, 'w');
// Its size and digest go into both the catalogue entry and the .sha256 stamp below, so the app's
// checks find them in agreement.
const QByteArray kCleanup(2048, 'c');
// statusLines keeps what follows this marker on a stderr line; QT_LOGGING_RULES in assemble turns
// on the info category that prints it.
constexpr const char *kStatusMarker = "tarnik.shell: status: ";

// Lowercase hex SHA-256, the form used both in the catalogue and in the .sha256 stamp files.
QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

constexpr QFile::Permissions kPrivateDirectory = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Returns pids in log order, duplicates included; an event without a "pid" field gives 0, which
// alive() treats as not running.
QList<qint64> pidsOf(const QList<QJsonObject> &events, const QString &kind)
{
    QList<qint64> pids;
    for (const QJsonObject &event : events) {
        if (event.value(QLatin1String("event")).toString() == kind)
            pids << event.value(QLatin1String("pid")).toInteger();
    }
    return pids;
}

// A missing or unreadable file gives an empty string, so status and state queries made before the
// first launch return empty results rather than failing.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// Whether the process runs a program from inside `directory` (so it is one of ours).
bool runsFrom(qint64 pid, const QString &directory)
{
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return !exe.isEmpty() && exe.startsWith(directory + QLatin1Char('/'));
}

} // namespace

// A failure here is latched in m_error instead of thrown, and assemble is skipped; valid() then
// reports it.
DesktopScene::DesktopScene()
{
    if (!m_root.isValid()) {
        fail(QStringLiteral("No temporary directory could be made."));
        return;
    }
    assemble();
}

// The app is killed outright, so it gets no orderly shutdown; the engine loop below then ends
// whatever the app left running.
DesktopScene::~DesktopScene()
{
    if (running()) {
        ::kill(pid_t(m_tarnik->processId()), SIGKILL);
        m_tarnik->waitForFinished(10000);
    }
    // An engine left behind by a killed tarnik is ours to end; only processes that
    // run a program from this installation are touched.
    for (const qint64 pid : daemonPids() + serverPids()) {
        // The root is canonicalised because /proc gives a resolved path, and the temporary root
        // may sit under a symlink.
        if (alive(pid) && runsFrom(pid, QDir(root()).canonicalPath()))
            ::kill(pid_t(pid), SIGKILL);
    }
    // Waits up to 5 s for the engines to go; the result is ignored because a destructor has no way
    // to report it.
    allGone(daemonPids() + serverPids(), 5000);
}

// Runs a one-shot command with the scene's environment. A timeout or a crash returns -1, otherwise
// the exit code. stdin comes from the null device, so the command cannot block waiting for input.
int DesktopScene::runCommand(const QStringList &arguments, QByteArray *output, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(appDirectory() + QStringLiteral("/bin/tarnik"), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Skips the first skip lines, which were written by earlier launches since the stderr file is
// appended to. The first later line that begins "Ready · " or ends with a period counts as the
// outcome, so a failure sentence ends the wait as well. Returns empty on timeout.
QString DesktopScene::waitForLaunchOutcome(qsizetype skip, int milliseconds) const
{
    const QDeadlineTimer deadline(milliseconds);
    for (;;) {
        for (const QString &line : statusLines().mid(skip)) {
            if (line.startsWith(QStringLiteral("Ready · ")) || line.endsWith(QLatin1Char('.')))
                return line;
        }
        if (deadline.hasExpired())
            return QString();
        QTest::qWait(50);
    }
}

// The port counts as free when a connect fails within 1 s. Each round can take up to 1 s plus the
// 200 ms pause, so the deadline can be overrun by about that much.
bool DesktopScene::waitForServerPortFree(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    for (;;) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, 11439);
        const bool taken = probe.waitForConnected(1000);
        probe.abort();
        if (!taken)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(200);
    }
}

// The same build outputs that assemble stages into the root.
QStringList DesktopScene::builtPaths()
{
    return {QStringLiteral(E2E_BUILT_APP_DIR "/share/tarnik"), QStringLiteral(E2E_TARNIK), QStringLiteral(E2E_SCRIVEL),
            QStringLiteral(E2E_VOXTYPE_DOUBLE), QStringLiteral(E2E_LLAMA_DOUBLE)};
}

// Checks are made in order and the first missing piece is reported; an empty string means the
// scene can run.
QString DesktopScene::unavailableReason()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("needs the test X display: run under scripts/test (DISPLAY is not set)");
    if (const QString speech = Speech::unavailableReason(); !speech.isEmpty())
        return speech;
    if (!XDoTool::available())
        return QStringLiteral("needs xdotool: run scripts/setup");
    return QString();
}

// Later failures never overwrite the first message, which is usually the cause.
void DesktopScene::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
}

// Every path derives from root(), so one scene never touches another's files.
QString DesktopScene::appDirectory() const { return root() + QStringLiteral("/app"); }
QString DesktopScene::shareDirectory() const { return appDirectory() + QStringLiteral("/share/tarnik"); }
QString DesktopScene::supportDirectory() const { return root() + QStringLiteral("/data/Tarnik"); }
QString DesktopScene::engineRuntimeDirectory() const { return supportDirectory() + QStringLiteral("/run"); }
QString DesktopScene::runtimeDirectory() const { return root() + QStringLiteral("/runtime"); }
QString DesktopScene::configFile() const { return root() + QStringLiteral("/config/Tarnik/Tarnik.conf"); }
QString DesktopScene::work() const { return root() + QStringLiteral("/work"); }

void DesktopScene::assemble()
{
    // Creates parent directories first and leaves each written file readable and writable by the
    // owner only.
    const auto write = [this](const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            fail(QStringLiteral("Could not write %1.").arg(path));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    };
    const auto copyExecutable = [this](const QString &from, const QString &to) {
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (!QFile::copy(from, to))
            fail(QStringLiteral("Could not copy %1; build the tarnik, scrivel and engine double targets.").arg(from));
        QFile::setPermissions(to, kExecutable);
    };

    // The built resources, then the test catalogue over them.
    const QString builtShare = stagedPath(QStringLiteral(E2E_BUILT_APP_DIR "/share/tarnik"));
    QDirIterator files(builtShare, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        // The path relative to the built share is kept, e.g. builtShare/prompts/tiny.json becomes
        // shareDirectory()/prompts/tiny.json.
        const QString to = shareDirectory() + from.mid(builtShare.size());
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (!QFile::copy(from, to))
            fail(QStringLiteral("Could not copy %1.").arg(from));
    }
    copyExecutable(stagedPath(QStringLiteral(E2E_TARNIK)), appDirectory() + QStringLiteral("/bin/tarnik"));
    copyExecutable(stagedPath(QStringLiteral(E2E_SCRIVEL)), appDirectory() + QStringLiteral("/bin/scrivel"));
    copyExecutable(stagedPath(QStringLiteral(E2E_VOXTYPE_DOUBLE)), shareDirectory() + QStringLiteral("/bin/voxtype"));
    copyExecutable(stagedPath(QStringLiteral(E2E_LLAMA_DOUBLE)), shareDirectory() + QStringLiteral("/llama/llama-server"));

    // The sha256 and bytes fields match the e2e.gguf file written below, so the download store's
    // verification passes without any download.
    const QJsonObject cleanup{{"name", "E2E Cleanup"},
                              {"url", "https://models.invalid/files/e2e.gguf"},
                              {"sha256", sha(kCleanup)},
                              {"bytes", kCleanup.size()},
                              {"prompt", "prompts/e2e.json"},
                              {"needsGiB", 1},
                              // Small enough for any test machine's free memory.
                              {"workingSetGiB", 0.01},
                              {"reserveGiB", 0.01}};
    // The catalogue has a single tier, so there is no other tier the app can choose.
    const QJsonObject catalogue{
        {"whisper", QJsonObject{{"name", "Whisper E2E"},
                                {"url", "https://models.invalid/files/whisper.bin"},
                                {"sha256", sha(kWhisper)},
                                {"bytes", kWhisper.size()}}},
        {"tiers", QJsonArray{QJsonObject{{"name", "e2e"},
                                         {"label", "E2E Test"},
                                         {"summary", "The end-to-end test's tier."},
                                         {"startsAtGiB", 2},
                                         {"cleanup", cleanup}}}}};
    write(shareDirectory() + QStringLiteral("/models.json"), QJsonDocument(catalogue).toJson());
    // The product's own request template, so Scrivel sends what it sends for real.
    QFile::remove(shareDirectory() + QStringLiteral("/prompts/e2e.json"));
    if (!QFile::copy(builtShare + QStringLiteral("/prompts/tiny.json"), shareDirectory() + QStringLiteral("/prompts/e2e.json")))
        fail(QStringLiteral("Could not copy the prompt template prompts/tiny.json."));

    // The models already downloaded and verified, stamped as the store stamps them.
    for (const QString &directory : {root() + QStringLiteral("/data"), supportDirectory(), runtimeDirectory(),
                                     root() + QStringLiteral("/home"), root() + QStringLiteral("/config"),
                                     work(), work() + QStringLiteral("/transcripts")}) {
        // Each directory is made private to the owner.
        QDir().mkpath(directory);
        QFile::setPermissions(directory, kPrivateDirectory);
    }
    // Each model file gets a sibling stamp that holds its hex digest.
    write(supportDirectory() + QStringLiteral("/whisper.bin"), kWhisper);
    write(supportDirectory() + QStringLiteral("/whisper.bin.sha256"), sha(kWhisper).toLatin1());
    write(supportDirectory() + QStringLiteral("/e2e.gguf"), kCleanup);
    write(supportDirectory() + QStringLiteral("/e2e.gguf.sha256"), sha(kCleanup).toLatin1());

    // Past the first run: a later start goes straight to dictation.
    write(configFile(), "[General]\nonboarded=true\n");

    // Starts from the runner's own environment, then strips the variables that could redirect the
    // app or change how the doubles behave.
    m_environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"TARNIK_SUPPORT", "TARNIK_TIER", "TARNIK_LLAMA", "TARNIK_PROMPT", "TARNIK_VOXTYPE",
                             "TARNIK_LLAMA_SERVER", "WAYLAND_DISPLAY",
                             "QT_MESSAGE_PATTERN", "SESSION_MANAGER", "VOXTYPE_DOUBLE_LOAD_SECONDS",
                             "VOXTYPE_DOUBLE_NEVER_READY", "VOXTYPE_DOUBLE_EXIT_WHILE_LOADING",
                             "VOXTYPE_DOUBLE_IGNORE_TERM", "VOXTYPE_DOUBLE_TRANSCRIBE_SECONDS"})
        m_environment.remove(QString::fromLatin1(name));
    const auto set = [this](const char *name, const QString &value) {
        m_environment.insert(QString::fromLatin1(name), value);
    };
    set("HOME", root() + QStringLiteral("/home"));
    set("XDG_CONFIG_HOME", root() + QStringLiteral("/config"));
    set("XDG_DATA_HOME", root() + QStringLiteral("/data"));
    set("XDG_RUNTIME_DIR", runtimeDirectory());
    set("XDG_SESSION_TYPE", QStringLiteral("x11"));
    set("QT_QPA_PLATFORM", QStringLiteral("xcb"));
    // A bus that does not exist: no tray over D-Bus (the XEmbed tray is the one under
    // test) and no bus started on the program's behalf.
    set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=") + runtimeDirectory() + QStringLiteral("/no-bus"));
    set("TARNIK_MEMORY_GIB", QStringLiteral("16"));
    set("TARNIK_APPCAST", QString());
    set("QT_LOGGING_RULES", QStringLiteral("tarnik.shell.info=true"));
    set("VOXTYPE_DOUBLE_LOG", work() + QStringLiteral("/voxtype.jsonl"));
    set("VOXTYPE_DOUBLE_TRANSCRIPTS", work() + QStringLiteral("/transcripts"));
    set("VOXTYPE_DOUBLE_TYPED", work() + QStringLiteral("/typed"));
    set("VOXTYPE_DOUBLE_XTEST", QStringLiteral("1"));
    // Tarnik gives the engine only drivers that can type here; on X11 that is dotool,
    // which needs a writable /dev/uinput. A dotool on PATH (never run: the double
    // types through XTEST) and the preload that makes the device look writable let
    // the plan name it. The account a Wayland run becomes reads its own copy of the
    // preload, which that run sets in place of this one.
    write(root() + QStringLiteral("/drivers/dotool"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(root() + QStringLiteral("/drivers/dotool"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    set("PATH", root() + QStringLiteral("/drivers:") + m_environment.value(QStringLiteral("PATH")));
    set("LD_PRELOAD", QStringLiteral(E2E_UINPUT_PRELOAD));
    set("LLAMA_DOUBLE_LOG", work() + QStringLiteral("/llama.jsonl"));
    set("LLAMA_DOUBLE_CONTROL", work() + QStringLiteral("/llama-control.json"));
}

// Only processes started afterwards see the change, because start and runCommand copy
// m_environment at launch.
void DesktopScene::setEnvironment(const QString &name, const QString &value)
{
    m_environment.insert(name, value);
}

void DesktopScene::unsetEnvironment(const QString &name)
{
    m_environment.remove(name);
}

// Returns false if setup failed or an instance is still running. Each call makes a fresh QProcess,
// and its output is appended to the same files, so status lines build up across restarts.
bool DesktopScene::start(const QStringList &arguments)
{
    if (!valid() || running())
        return false;
    m_tarnik = std::make_unique<QProcess>();
    m_tarnik->setProcessEnvironment(m_environment);
    m_tarnik->setWorkingDirectory(work());
    m_tarnik->setStandardInputFile(QProcess::nullDevice());
    m_tarnik->setStandardOutputFile(work() + QStringLiteral("/tarnik.stdout"), QIODevice::Append);
    m_tarnik->setStandardErrorFile(work() + QStringLiteral("/tarnik.stderr"), QIODevice::Append);
    m_tarnik->start(appDirectory() + QStringLiteral("/bin/tarnik"), arguments);
    return m_tarnik->waitForStarted(10000);
}

// 0 before the first start; QProcess also reports 0 once the process has ended.
qint64 DesktopScene::pid() const
{
    return m_tarnik ? m_tarnik->processId() : 0;
}

bool DesktopScene::running() const
{
    return m_tarnik && m_tarnik->state() != QProcess::NotRunning;
}

// False when nothing is running or kill fails.
bool DesktopScene::signal(int number)
{
    return running() && ::kill(pid_t(m_tarnik->processId()), number) == 0;
}

// True when no instance was ever started.
bool DesktopScene::waitForExit(int milliseconds)
{
    if (!m_tarnik)
        return true;
    const QDeadlineTimer deadline(milliseconds);
    while (m_tarnik->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // Short waits with the event loop in between keep the test's own windows alive.
        m_tarnik->waitForFinished(20);
        QTest::qWait(30);
    }
    return m_tarnik->state() == QProcess::NotRunning;
}

// Before any start these give -1 and CrashExit.
int DesktopScene::exitCode() const
{
    return m_tarnik ? m_tarnik->exitCode() : -1;
}

QProcess::ExitStatus DesktopScene::exitStatus() const
{
    return m_tarnik ? m_tarnik->exitStatus() : QProcess::CrashExit;
}

QString DesktopScene::errorOutput() const
{
    return readText(work() + QStringLiteral("/tarnik.stderr"));
}

// Reparses the whole stderr file on every call, so the cost grows with the app's output.
QStringList DesktopScene::statusLines() const
{
    QStringList lines;
    const QString marker = QString::fromLatin1(kStatusMarker);
    for (const QString &line : errorOutput().split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(marker);
        if (at >= 0)
            lines << line.mid(at + marker.size());
    }
    return lines;
}

// Matches a substring anywhere in any status line, earlier launches included.
bool DesktopScene::waitForStatus(const QString &text, int milliseconds) const
{
    const QDeadlineTimer deadline(milliseconds);
    for (;;) {
        const QStringList lines = statusLines();
        if (std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(text); }))
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
}

// The engine double's state file; it reads as empty when the file is missing.
QString DesktopScene::engineState() const
{
    return readText(engineRuntimeDirectory() + QStringLiteral("/voxtype/state")).trimmed();
}

// Returns true at once if the state already matches, otherwise polls every 20 ms.
bool DesktopScene::waitForEngineState(const QString &state, int milliseconds) const
{
    const QDeadlineTimer deadline(milliseconds);
    while (engineState() != state) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

void DesktopScene::queueTranscript(const QString &text)
{
    // The double takes the queue in name order; written aside and renamed, so it never
    // reads half a file.
    const QString name = QStringLiteral("%1").arg(++m_queued, 4, 10, QLatin1Char('0'));
    const QString aside = work() + QStringLiteral("/transcript.tmp");
    QFile file(aside);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) {
        fail(QStringLiteral("Could not write a transcript."));
        return;
    }
    file.close();
    // A rename within work() replaces the name in one step, so the double sees either no file or a
    // whole one.
    if (!QFile::rename(aside, work() + QStringLiteral("/transcripts/") + name))
        fail(QStringLiteral("Could not queue a transcript."));
}

// Writes through a .tmp file like queueTranscript. Readers may see the old file, briefly no file,
// then the new one.
void DesktopScene::setServerControl(const QJsonObject &control)
{
    const QString path = work() + QStringLiteral("/llama-control.json");
    const QString aside = path + QStringLiteral(".tmp");
    QFile file(aside);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(QStringLiteral("Could not write the server control."));
        return;
    }
    file.write(QJsonDocument(control).toJson());
    file.close();
    // QFile::rename does not replace an existing file, so the old control must go first.
    QFile::remove(path);
    if (!QFile::rename(aside, path))
        fail(QStringLiteral("Could not write the server control."));
}

QStringList DesktopScene::typedTexts() const
{
    // Records end in 0x1e. For example "a\x1eb\x1e" splits to a, b and an empty tail. An empty
    // file splits to one empty string, which leaves an empty list.
    QStringList texts = readText(work() + QStringLiteral("/typed")).split(QChar(0x1e));
    // The last record separator leaves an empty tail.
    texts.removeLast();
    return texts;
}

QList<QJsonObject> DesktopScene::voxtypeEvents() const
{
    return TestLogs::jsonLines(work() + QStringLiteral("/voxtype.jsonl"));
}

QList<QJsonObject> DesktopScene::serverEvents() const
{
    return TestLogs::jsonLines(work() + QStringLiteral("/llama.jsonl"));
}

// Every daemon the double logged, in log order, so after a restart the newest daemon is last.
QList<qint64> DesktopScene::daemonPids() const
{
    return pidsOf(voxtypeEvents(), QStringLiteral("daemon"));
}

// Each "start" event the server double logged, across all launches.
QList<qint64> DesktopScene::serverPids() const
{
    return pidsOf(serverEvents(), QStringLiteral("start"));
}

QString DesktopScene::engineLog() const
{
    return readText(supportDirectory() + QStringLiteral("/engine.log"));
}

// A pid of zero or below, or a /proc entry that cannot be opened, reads as not alive; zombie and
// dead states also count as gone.
bool DesktopScene::alive(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) S ...": the state follows the last closing parenthesis.
    const QByteArray text = stat.readAll();
    // The last parenthesis is used because the process name may itself contain ')'. In "12 (a) b)
    // S 1", the state S sits two characters after the last ')'.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return false;
    const char state = text.at(close + 2);
    return state != 'Z' && state != 'X';
}

// An empty list returns true at once; otherwise polls every 20 ms with the event loop running.
bool DesktopScene::allGone(const QList<qint64> &pids, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    for (;;) {
        if (std::none_of(pids.cbegin(), pids.cend(), [](qint64 pid) { return alive(pid); }))
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
}
