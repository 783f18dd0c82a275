// A long run of the built tarnik with both engine doubles on the test desktop: many
// dictations in a row, by the shortcut and by "tarnik --toggle", in toggle and in hold
// mode, with faults injected between them on a fixed pseudo-random schedule. Each
// dictation ends typed once, cancelled, or reported in words; anything else is lost.
// Every 50 dictations the tarnik process is sampled (resident memory, descriptors,
// threads, children). Ends with one block of figures against their goals.
//
//   bench_soak [--count N] [--seed S] [--no-memory-goal] [--wayland]
//
// Needs an X display with the test desktop (scripts/lib/desktop-session) and the
// completion server's fixed port free. With --wayland it runs tarnik on a headless
// sway without XWayland instead (so the layer-shell overlay is in the loop), driven by
// "tarnik --toggle" and "tarnik --cancel" as a desktop key would, and also counts the
// shared-memory buffers tarnik holds; sway refuses root, so started as root it runs as
// the account tarnik-wl on a copy of the built files, as the sway tests do. Exit status 0 when every judged figure meets
// its goal, 1 otherwise, 2 for a wrong command line or a tarnik that never got ready,
// 77 when this machine cannot run it (no display, a tool missing).

#include "desktopscene.h"
#include "ownpulseserver.h"
#include "stagedpath.h"
#include "swaysession.h"
#include "xdotool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kShortcut = QStringLiteral("ctrl+alt+x");
constexpr int kStateMs = 15000;
constexpr int kTypedMs = 30000;
constexpr int kHealMs = 60000;
constexpr int kSampleEvery = 50;

void say(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

template <typename Check>
bool waitFor(Check check, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Kills one engine process by its id; never 0 or -1, which would reach whole groups.
bool killOne(qint64 pid)
{
    return pid > 1 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

// ---- The process as the kernel sees it -------------------------------------------------

struct ProcessInfo {
    qint64 pid = 0;
    qint64 parent = 0;
    char state = '?';
    QString name;
    QString commandLine;
};

std::optional<ProcessInfo> processInfo(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    if (open < 0 || close < 0)
        return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.name = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    if (rest.size() < 2)
        return std::nullopt;
    info.state = rest[0].isEmpty() ? '?' : rest[0][0];
    info.parent = rest[1].toLongLong();
    QByteArray commandLine = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    commandLine.replace('\0', ' ');
    info.commandLine = QString::fromUtf8(commandLine.trimmed());
    return info;
}

QList<ProcessInfo> allProcesses()
{
    QList<ProcessInfo> all;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number)
            if (const auto info = processInfo(pid))
                all << *info;
    }
    return all;
}

QList<ProcessInfo> childrenOf(qint64 parent)
{
    QList<ProcessInfo> children;
    for (const ProcessInfo &info : allProcesses())
        if (info.parent == parent)
            children << info;
    return children;
}

struct Sample {
    int dictation = 0;
    qint64 residentKb = 0;
    int descriptors = 0;
    int threads = 0;
    int children = 0;
    int sharedMemory = 0;
    /// Kept-alive HTTP connections to the completion server (not in `descriptors`):
    /// the network stack closes an idle one after about two minutes.
    int serverConnections = 0;
    QString childList;
    /// Which start of tarnik this sample belongs to.
    int run = 0;
};

/// Inodes of TCP sockets whose far end is the completion server's port 11439.
QSet<QByteArray> serverSocketInodes()
{
    QSet<QByteArray> inodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const QList<QByteArray> lines = readFile(QString::fromLatin1(table)).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() > 9 && fields[2].endsWith(":2CAF"))
                inodes.insert(fields[9]);
        }
    }
    return inodes;
}

Sample sample(qint64 pid, int dictation)
{
    Sample s;
    s.dictation = dictation;
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith("VmRSS:"))
            s.residentKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        else if (line.startsWith("Threads:"))
            s.threads = line.mid(8).trimmed().toInt();
    }
    const QString fdDirectory = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList descriptors =
        QDir(fdDirectory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    const QSet<QByteArray> serverSockets = serverSocketInodes();
    // Shared-memory buffers (a Wayland client's wl_shm pools): memory files and /dev/shm.
    for (const QString &fd : descriptors) {
        const QString target = QFile::symLinkTarget(fdDirectory + QLatin1Char('/') + fd);
        s.sharedMemory += target.startsWith(QLatin1String("/memfd:")) || target.contains(QLatin1String("/dev/shm/"));
        if (target.contains(QLatin1String("socket:[")))
            s.serverConnections += serverSockets.contains(target.section(QLatin1Char('['), 1).chopped(1).toLatin1());
    }
    s.descriptors = static_cast<int>(descriptors.size()) - s.serverConnections;
    // A client may close a pool's descriptor once the compositor has it and keep only
    // the mapping: count the mapped shared-memory files too.
    QSet<QByteArray> mapped;
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n')) {
        const qsizetype at = line.indexOf('/');
        const QByteArray path = at >= 0 ? line.mid(at) : QByteArray();
        if (path.startsWith("/memfd:") || path.startsWith("/dev/shm/"))
            mapped.insert(line.simplified().split(' ').value(4) + ' ' + path);  // inode and name
    }
    s.sharedMemory = std::max(s.sharedMemory, static_cast<int>(mapped.size()));
    QStringList children;
    for (const ProcessInfo &child : childrenOf(pid))
        children << QStringLiteral("%1 %2 (%3)").arg(child.name).arg(child.pid).arg(QLatin1Char(child.state));
    s.children = static_cast<int>(children.size());
    s.childList = children.join(QStringLiteral(", "));
    return s;
}

// ---- The run -----------------------------------------------------------------------------

enum class Fault {
    KillSpeechIdle,
    KillSpeechRecording,
    KillSpeechTranscribing,
    KillServerIdle,
    KillServerAnswering,
    CancelEscape,
    CancelCommand,
    MemoryPressure,
    MicrophoneRemoved,
};

QString faultName(Fault fault)
{
    switch (fault) {
    case Fault::KillSpeechIdle: return QStringLiteral("speech engine killed (9) while idle");
    case Fault::KillSpeechRecording: return QStringLiteral("speech engine killed (9) while recording");
    case Fault::KillSpeechTranscribing: return QStringLiteral("speech engine killed (9) while transcribing");
    case Fault::KillServerIdle: return QStringLiteral("completion server killed (9) while idle");
    case Fault::KillServerAnswering: return QStringLiteral("completion server killed (9) while answering");
    case Fault::CancelEscape: return QStringLiteral("cancel by Escape");
    case Fault::CancelCommand: return QStringLiteral("cancel by tarnik --cancel");
    case Fault::MemoryPressure: return QStringLiteral("memory pressure to warning, critical and back");
    case Fault::MicrophoneRemoved: return QStringLiteral("microphone removed and restored during a recording");
    }
    return QString();
}

enum class Outcome { Typed, Cancelled, Reported, Lost, TypedTwice };

class Soak {
public:
    Soak(int count, quint32 seed, bool wayland) : m_count(count), m_random(seed), m_wayland(wayland) {}

    int run(bool judgeMemory);

private:
    bool startTarnik(const QString &mode);
    bool quitTarnik();
    void clearQueue();
    QString nextTag();
    qint64 childPid(const QString &marker) const;
    qint64 daemonPid() const { return childPid(QStringLiteral("daemon")); }
    qint64 serverPid() const { return childPid(QStringLiteral("--port")); }
    bool begin();
    bool finish();
    Outcome dictate(std::optional<Fault> fault);
    int tagCount(const QString &tag) const;
    bool statusSince(qsizetype skip, const QString &text) const;
    bool waitForReadyAfter(qsizetype skip, int milliseconds) const;
    void faultResult(Fault fault, bool ok, const QString &detail);
    bool engineBudgetLeft(QList<qint64> &kills);
    /// Sets the memory tarnik sees as available, in percent of the total.
    void setMemory(int availablePercent);
    void memoryFault();
    /// The test desktop's virtual microphone taken away or put back.
    static bool removeMicrophone();
    static bool restoreMicrophone();

    bool setUpWayland();

    int m_count;
    std::mt19937 m_random;
    bool m_wayland;
    DesktopScene m_scene;
    std::unique_ptr<OwnPulseServer> m_pulse;
    std::unique_ptr<SwaySession> m_sway;
    bool m_hold = false;
    bool m_byCommand = false;
    int m_tags = 0;
    QMap<Outcome, int> m_outcomes;
    QStringList m_lostDetails;
    int m_faultsChecked = 0;
    int m_faultsFailed = 0;
    QMap<QString, int> m_faultCounts;
    QStringList m_faultFailures;
    QList<Sample> m_samples;
    int m_run = 1;
    QList<qint64> m_speechKills;
    QList<qint64> m_serverKills;
    QElapsedTimer m_clock;
    QList<qint64> m_seenEngines;
};

bool Soak::startTarnik(const QString &mode)
{
    {
        QSettings settings(m_scene.configFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("shortcutMode"), mode);
        settings.sync();
    }
    // Without a global shortcut (Wayland without a portal) the desktop's key toggles.
    m_hold = mode == QLatin1String("hold") && !m_wayland;
    if (!DesktopScene::waitForServerPortFree(20000) || !m_scene.start())
        return false;
    // Where no global shortcut exists, a sentence saying what works instead comes
    // before the launch; the ready line is what counts.
    const qsizetype skip = m_scene.statusLines().size();
    return waitFor([&] { return statusSince(skip, QStringLiteral("Ready")); }, 60000) ||
           statusSince(skip, QStringLiteral("Ready"));
}

bool Soak::quitTarnik()
{
    // A quit from the desktop's session end or a kill -TERM takes the designed way out.
    const QList<ProcessInfo> children = childrenOf(m_scene.pid());
    for (const ProcessInfo &child : children)
        m_seenEngines << child.pid;
    m_scene.signal(SIGTERM);
    return m_scene.waitForExit(15000);
}

void Soak::clearQueue()
{
    // A transcript a lost or cancelled recording never took must not pass for the next one's.
    const QString queue = m_scene.work() + QStringLiteral("/transcripts");
    for (const QString &name : QDir(queue).entryList(QDir::Files))
        QFile::remove(queue + QLatin1Char('/') + name);
}

QString Soak::nextTag()
{
    // Letters only, so neither guard nor tidying changes it: "soak" plus a base-26 count.
    int n = ++m_tags;
    QString letters;
    do {
        letters.prepend(QChar(QLatin1Char('a' + n % 26)));
        n /= 26;
    } while (n > 0);
    return QStringLiteral("zq") + letters;
}

qint64 Soak::childPid(const QString &marker) const
{
    for (const ProcessInfo &child : childrenOf(m_scene.pid()))
        if (child.state != 'Z' && child.commandLine.contains(marker))
            return child.pid;
    return 0;
}

bool Soak::setUpWayland()
{
    m_pulse = std::make_unique<OwnPulseServer>(QStringLiteral(
        "load-module module-null-sink sink_name=wl_sink\n"
        "load-module module-remap-source master=wl_sink.monitor source_name=wl_mic\n"
        "set-default-source wl_mic\n"));
    if (!m_pulse->running()) {
        say(QStringLiteral("soak: the audio server did not start: ") + m_pulse->log());
        return false;
    }
    // For pactl here (the microphone fault) and for tarnik.
    qputenv("PULSE_SERVER", m_pulse->address().toUtf8());
    qputenv("TARNIK_TEST_PULSE_SOURCE", "wl_mic");
    qputenv("TARNIK_TEST_PULSE_SINK", "wl_sink");
    m_sway = std::make_unique<SwaySession>(m_scene.runtimeDirectory(), false);
    if (!m_sway->start()) {
        say(QStringLiteral("soak: sway did not start: ") + m_sway->error());
        return false;
    }
    const QProcessEnvironment session = m_sway->clientEnvironment();
    for (const char *variable : {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
        m_scene.setEnvironment(QString::fromLatin1(variable), session.value(QString::fromLatin1(variable)));
    m_scene.unsetEnvironment(QStringLiteral("DISPLAY"));
    m_scene.unsetEnvironment(QStringLiteral("QT_QPA_PLATFORM"));
    m_scene.setEnvironment(QStringLiteral("PULSE_SERVER"), m_pulse->address());
    m_scene.setEnvironment(QStringLiteral("LD_PRELOAD"), stagedPath(QStringLiteral(UINPUT_PRELOAD)));
    return true;
}

bool Soak::begin()
{
    if (m_byCommand)
        return m_scene.runCommand({QStringLiteral("--toggle")}, nullptr, 10000) == 0;
    return m_hold ? XDoTool::keyDown(kShortcut) : XDoTool::key(kShortcut);
}

bool Soak::finish()
{
    if (m_byCommand)
        return m_scene.runCommand({QStringLiteral("--toggle")}, nullptr, 10000) == 0;
    return m_hold ? XDoTool::keyUp(kShortcut) : XDoTool::key(kShortcut);
}

int Soak::tagCount(const QString &tag) const
{
    int count = 0;
    for (const QString &text : m_scene.typedTexts())
        count += text.contains(tag, Qt::CaseInsensitive);
    return count;
}

bool Soak::statusSince(qsizetype skip, const QString &text) const
{
    const QStringList lines = m_scene.statusLines().mid(skip);
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(text); });
}

bool Soak::waitForReadyAfter(qsizetype skip, int milliseconds) const
{
    return waitFor([&] {
        const QStringList lines = m_scene.statusLines().mid(skip);
        return !lines.isEmpty() && lines.last().startsWith(QStringLiteral("Ready"));
    }, milliseconds);
}

void Soak::faultResult(Fault fault, bool ok, const QString &detail)
{
    ++m_faultsChecked;
    ++m_faultCounts[faultName(fault)];
    if (!ok) {
        ++m_faultsFailed;
        m_faultFailures << faultName(fault) + QStringLiteral(": ") + detail;
        say(QStringLiteral("soak: FAULT CHECK FAILED: %1: %2").arg(faultName(fault), detail));
    }
}

bool Soak::engineBudgetLeft(QList<qint64> &kills)
{
    // The soak keeps within the restart budget (3 in 5 minutes, with a margin), so every
    // kill it makes is one Tarnik is designed to heal.
    const qint64 now = m_clock.elapsed();
    kills.removeIf([now](qint64 at) { return now - at > 5 * 60000 + 30000; });
    return kills.size() < 3;
}

void Soak::setMemory(int availablePercent)
{
    const QString directory = m_scene.root() + QStringLiteral("/pressure");
    QDir().mkpath(directory);
    const qint64 total = 16000000;
    QFile file(directory + QStringLiteral("/meminfo.tmp"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QStringLiteral("MemTotal: %1 kB\nMemAvailable: %2 kB\n")
                       .arg(total).arg(total * availablePercent / 100).toLatin1());
    file.close();
    QFile::remove(directory + QStringLiteral("/meminfo"));
    QFile::rename(directory + QStringLiteral("/meminfo.tmp"), directory + QStringLiteral("/meminfo"));
}

void Soak::memoryFault()
{
    const qsizetype skip = m_scene.statusLines().size();
    setMemory(10);
    const bool warned = waitFor([&] { return statusSince(skip, QStringLiteral("low on memory")); }, kHealMs);
    setMemory(3);
    const bool unloaded =
        waitFor([&] { return statusSince(skip, QStringLiteral("unloaded its cleanup model")); }, kHealMs) &&
        waitFor([&] { return serverPid() == 0; }, kHealMs);
    // Dictation goes on meanwhile, as heard.
    const Outcome during = dictate(std::nullopt);
    ++m_outcomes[during];
    const qsizetype reloadSkip = m_scene.statusLines().size();
    setMemory(50);
    const bool reloading = waitFor([&] { return statusSince(reloadSkip, QStringLiteral("Reloading")); }, kHealMs);
    const bool ready = waitForReadyAfter(reloadSkip, kHealMs) && serverPid() > 0;
    faultResult(Fault::MemoryPressure, warned && unloaded && during == Outcome::Typed && reloading && ready,
                QStringLiteral("warned %1, unloaded %2, typed meanwhile %3, reloading %4, ready again %5")
                    .arg(warned).arg(unloaded).arg(during == Outcome::Typed).arg(reloading).arg(ready));
}

namespace {

int pactl(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

bool Soak::removeMicrophone()
{
    const QString source = qEnvironmentVariable("TARNIK_TEST_PULSE_SOURCE");
    QByteArray modules;
    if (source.isEmpty() || pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules) != 0)
        return false;
    for (const QByteArray &line : modules.split('\n'))
        if (line.contains("module-remap-source") && line.contains("source_name=" + source.toUtf8()))
            return pactl({QStringLiteral("unload-module"), QString::fromUtf8(line.split('\t').value(0))}) == 0;
    return false;
}

bool Soak::restoreMicrophone()
{
    const QString source = qEnvironmentVariable("TARNIK_TEST_PULSE_SOURCE");
    const QString sink = qEnvironmentVariable("TARNIK_TEST_PULSE_SINK");
    // As scripts/lib/desktop-session makes it.
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                  QStringLiteral("master=%1.monitor").arg(sink), QStringLiteral("source_name=%1").arg(source),
                  QStringLiteral("source_properties=device.description=TarnikMicrophone")}) == 0 &&
           pactl({QStringLiteral("set-default-source"), source}) == 0;
}

Outcome Soak::dictate(std::optional<Fault> fault)
{
    clearQueue();
    const QString tag = nextTag();
    m_scene.queueTranscript(QStringLiteral("soak check %1 typed once").arg(tag));
    const qsizetype skip = m_scene.statusLines().size();
    const bool cancels = fault == Fault::CancelEscape || fault == Fault::CancelCommand;
    const bool killsSpeech = fault == Fault::KillSpeechRecording || fault == Fault::KillSpeechTranscribing;

    if (fault == Fault::KillServerAnswering)
        m_scene.setServerControl({{"delayMs", 3000}});

    const auto lostOrReported = [&](const QString &why) {
        if (statusSince(skip, QStringLiteral("lost")) || statusSince(skip, QStringLiteral("restarting")))
            return Outcome::Reported;
        m_lostDetails << QStringLiteral("%1: %2 (state \"%3\", statuses: %4)")
                             .arg(tag, why, m_scene.engineState(), m_scene.statusLines().mid(skip).join(QStringLiteral(" | ")));
        return Outcome::Lost;
    };

    if (!begin() || !m_scene.waitForEngineState(QStringLiteral("recording"), kStateMs)) {
        if (m_hold)
            XDoTool::keyUp(kShortcut);
        return lostOrReported(QStringLiteral("never recorded"));
    }

    if (cancels) {
        if (fault == Fault::CancelEscape) {
            // Held keys would come with the Escape: in hold mode it follows the release,
            // while the engine transcribes.
            if (m_hold)
                XDoTool::keyUp(kShortcut);
            XDoTool::key(QStringLiteral("Escape"));
        } else {
            m_scene.runCommand({QStringLiteral("--cancel")}, nullptr, 10000);
            if (m_hold)
                XDoTool::keyUp(kShortcut);
        }
        const bool idle = m_scene.waitForEngineState(QStringLiteral("idle"), kStateMs);
        QTest::qWait(300);
        const int typed = tagCount(tag);
        faultResult(*fault, idle && typed == 0,
                    QStringLiteral("idle %1, typed %2 times").arg(idle).arg(typed));
        return typed == 0 ? Outcome::Cancelled : (typed == 1 ? Outcome::Typed : Outcome::TypedTwice);
    }

    bool micRemoved = false;
    if (fault == Fault::MicrophoneRemoved) {
        micRemoved = removeMicrophone();
        QTest::qWait(500);
    }

    if (fault == Fault::KillSpeechRecording) {
        killOne(daemonPid());
        m_speechKills << m_clock.elapsed();
        if (m_hold)
            XDoTool::keyUp(kShortcut);
    } else {
        finish();
        if (fault == Fault::KillSpeechTranscribing) {
            if (m_scene.waitForEngineState(QStringLiteral("transcribing"), kStateMs))
                killOne(daemonPid());
            m_speechKills << m_clock.elapsed();
        }
        if (fault == Fault::KillServerAnswering) {
            const QString cleanupState = m_scene.engineRuntimeDirectory() + QStringLiteral("/cleanup-state");
            const bool asked = waitFor([&] { return QFileInfo::exists(cleanupState); }, kStateMs);
            const qint64 server = serverPid();
            if (asked && server > 0)
                killOne(server);
            m_serverKills << m_clock.elapsed();
        }
    }

    if (killsSpeech) {
        const bool said = waitFor([&] { return statusSince(skip, QStringLiteral("which was lost")); }, kHealMs);
        const bool healed = waitForReadyAfter(skip, kHealMs);
        const int typed = tagCount(tag);
        faultResult(*fault, said && healed && typed <= 1,
                    QStringLiteral("loss reported %1, ready again %2, typed %3").arg(said).arg(healed).arg(typed));
        if (typed == 1)
            return Outcome::Typed;  // it got out before the kill
        return said ? Outcome::Reported : lostOrReported(QStringLiteral("engine killed, nothing said"));
    }

    const bool typed = waitFor([&] { return tagCount(tag) > 0; }, kTypedMs);
    m_scene.waitForEngineState(QStringLiteral("idle"), kStateMs);
    if (fault == Fault::MicrophoneRemoved) {
        const bool restored = restoreMicrophone();
        // Tarnik must still be there and ready for the next recording.
        const bool alive = m_scene.running();
        faultResult(*fault, micRemoved && restored && typed && alive,
                    QStringLiteral("removed %1, typed %2, restored %3, tarnik running %4")
                        .arg(micRemoved).arg(typed).arg(restored).arg(alive));
    }
    if (fault == Fault::KillServerAnswering) {
        m_scene.setServerControl({});
        const bool healed = waitForReadyAfter(skip, kHealMs) && waitFor([&] { return serverPid() > 0; }, kHealMs);
        faultResult(*fault, typed && healed, QStringLiteral("typed %1, server back %2").arg(typed).arg(healed));
    }
    if (!typed)
        return lostOrReported(QStringLiteral("nothing typed"));
    QTest::qWait(50);
    return tagCount(tag) == 1 ? Outcome::Typed : Outcome::TypedTwice;
}

int Soak::run(bool judgeMemory)
{
    if (!m_scene.valid()) {
        say(QStringLiteral("soak: cannot assemble the installation: ") + m_scene.error());
        return 2;
    }
    // No XTEST typing: the typed file is the record, and no window has to hold the focus.
    m_scene.unsetEnvironment(QStringLiteral("VOXTYPE_DOUBLE_XTEST"));
    // Long enough to be caught transcribing.
    m_scene.setEnvironment(QStringLiteral("VOXTYPE_DOUBLE_TRANSCRIBE_SECONDS"), QStringLiteral("0.4"));
    // Memory pressure as tarnik reads it, from files this run writes.
    setMemory(50);
    m_scene.setEnvironment(QStringLiteral("TARNIK_MEMORY_PRESSURE"), m_scene.root() + QStringLiteral("/pressure"));
    if (m_wayland && !setUpWayland())
        return 2;
    m_clock.start();
    if (!startTarnik(QStringLiteral("toggle"))) {
        say(QStringLiteral("soak: tarnik did not get ready: ") + m_scene.statusLines().join(QStringLiteral(" | ")));
        return 2;
    }

    QList<Fault> kinds{Fault::KillSpeechIdle, Fault::KillSpeechRecording, Fault::KillSpeechTranscribing,
                             Fault::KillServerIdle, Fault::KillServerAnswering, Fault::CancelCommand,
                             Fault::MemoryPressure};
    // Escape is Tarnik's only through a global shortcut.
    if (!m_wayland)
        kinds << Fault::CancelEscape;
    // Only where the test desktop's microphone can be taken away and put back.
    if (!qEnvironmentVariableIsEmpty("TARNIK_TEST_PULSE_SOURCE") && !qEnvironmentVariableIsEmpty("TARNIK_TEST_PULSE_SINK"))
        kinds << Fault::MicrophoneRemoved;
    // Faults every few dictations, cycling through a shuffled list so a short run meets each.
    const int every = std::clamp(m_count / (static_cast<int>(kinds.size()) * 2), 3, 12);
    QList<Fault> order = kinds;
    std::shuffle(order.begin(), order.end(), m_random);
    int nextFault = 0;
    int restartChecks = 0;
    bool restartOk = true;

    for (int i = 1; i <= m_count; ++i) {
        if (i == m_count / 2 + 1) {
            // Half-way: quit and start again, in hold mode from now on.
            const bool quit = quitTarnik();
            const bool gone = DesktopScene::allGone(m_seenEngines, 10000);
            const bool back = startTarnik(QStringLiteral("hold"));
            ++m_run;
            ++restartChecks;
            restartOk = quit && gone && back;
            if (!restartOk)
                say(QStringLiteral("soak: quit and restart half-way failed (quit %1, engines gone %2, ready %3)")
                        .arg(quit).arg(gone).arg(back));
            say(QStringLiteral("soak: quit and started again half-way, hold mode from now on"));
        }
        m_byCommand = m_random() % 3 == 0 || m_wayland;
        std::optional<Fault> fault;
        if (i % every == 0) {
            fault = order[nextFault++ % order.size()];
            const bool speech = *fault == Fault::KillSpeechIdle || *fault == Fault::KillSpeechRecording ||
                                *fault == Fault::KillSpeechTranscribing;
            const bool server = *fault == Fault::KillServerIdle || *fault == Fault::KillServerAnswering;
            if ((speech && !engineBudgetLeft(m_speechKills)) || (server && !engineBudgetLeft(m_serverKills)))
                fault = m_random() % 2 && !m_wayland ? Fault::CancelEscape : Fault::CancelCommand;
        }

        if (fault == Fault::MemoryPressure) {
            memoryFault();
        } else if (fault == Fault::KillSpeechIdle || fault == Fault::KillServerIdle) {
            const qsizetype skip = m_scene.statusLines().size();
            const bool speech = fault == Fault::KillSpeechIdle;
            const qint64 victim = speech ? daemonPid() : serverPid();
            killOne(victim);
            (speech ? m_speechKills : m_serverKills) << m_clock.elapsed();
            const bool said = waitFor([&] { return statusSince(skip, QStringLiteral("restarting")); }, kHealMs);
            const bool healed = waitForReadyAfter(skip, kHealMs);
            // Checked by the next dictation too: it must be typed, with no click.
            const Outcome next = dictate(std::nullopt);
            ++m_outcomes[next];
            faultResult(*fault, victim > 0 && said && healed && next == Outcome::Typed,
                        QStringLiteral("victim %1, said %2, ready again %3, next dictation typed %4")
                            .arg(victim).arg(said).arg(healed).arg(next == Outcome::Typed));
        } else {
            ++m_outcomes[dictate(fault)];
        }

        if (i % kSampleEvery == 0 || i == m_count) {
            QTest::qWait(300);
            // Transient toggle commands may still be ending: take the smallest of a few looks.
            Sample best = sample(m_scene.pid(), i);
            for (int look = 0; look < 3; ++look) {
                QTest::qWait(200);
                const Sample again = sample(m_scene.pid(), i);
                if (again.children < best.children || again.descriptors < best.descriptors)
                    best = again;
            }
            best.run = m_run;
            m_samples << best;
            say(QStringLiteral("soak: after %1 (run %2): rss %3 kB, fds %4 (+%5 kept-alive to the server), threads "
                               "%6, shared-memory buffers %7, children %8 [%9]")
                    .arg(i).arg(m_run).arg(best.residentKb).arg(best.descriptors).arg(best.serverConnections)
                    .arg(best.threads).arg(best.sharedMemory).arg(best.children).arg(best.childList));
        }
        if (i % 10 == 0)
            say(QStringLiteral("soak: %1 of %2 dictations, %3 s").arg(i).arg(m_count).arg(m_clock.elapsed() / 1000));
    }

    // The final quit: nothing of the installation may be left running.
    quitTarnik();
    QTest::qWait(500);
    m_seenEngines << m_scene.daemonPids() << m_scene.serverPids();
    const bool enginesGone = DesktopScene::allGone(m_seenEngines, 10000);
    // The compositor and audio server of a Wayland run are the run's own, not tarnik's.
    m_sway.reset();
    m_pulse.reset();
    // A child that ended as tarnik quit is collected by the system soon after: look
    // again for a while before counting anything as left behind.
    QStringList leftovers;
    waitFor([&] {
        leftovers.clear();
        for (const ProcessInfo &info : allProcesses())
            if ((info.commandLine.contains(m_scene.root()) || m_seenEngines.contains(info.pid)) &&
                info.pid != QCoreApplication::applicationPid())
                leftovers << QStringLiteral("%1 %2 (%3)").arg(info.name).arg(info.pid).arg(QLatin1Char(info.state));
        return leftovers.isEmpty();
    }, 10000);
    if (!enginesGone && leftovers.isEmpty())
        leftovers << QStringLiteral("an engine of the run");

    // ---- Figures -----------------------------------------------------------------------
    say(QString());
    for (const QString &detail : std::as_const(m_lostDetails))
        say(QStringLiteral("soak: lost: ") + detail);
    for (const QString &failure : std::as_const(m_faultFailures))
        say(QStringLiteral("soak: fault not followed by its designed state: ") + failure);
    for (auto it = m_faultCounts.cbegin(); it != m_faultCounts.cend(); ++it)
        say(QStringLiteral("soak: fault %1: %2 times").arg(it.key()).arg(it.value()));
    bool met = true;
    const auto figure = [&](const QString &name, const QString &value, const QString &goal, std::optional<bool> ok) {
        if (ok.has_value() && !*ok)
            met = false;
        say(QStringLiteral("%1: %2 (goal: %3) %4")
                .arg(name, value, goal, ok.has_value() ? (*ok ? QStringLiteral("ok") : QStringLiteral("MISSED"))
                                                       : QStringLiteral("not judged")));
    };
    const int total = m_outcomes.value(Outcome::Typed) + m_outcomes.value(Outcome::Cancelled) +
                      m_outcomes.value(Outcome::Reported) + m_outcomes.value(Outcome::Lost) +
                      m_outcomes.value(Outcome::TypedTwice);
    say(QStringLiteral("soak: %1 dictations (%2 typed once, %3 cancelled, %4 reported) in %5 s")
            .arg(total).arg(m_outcomes.value(Outcome::Typed)).arg(m_outcomes.value(Outcome::Cancelled))
            .arg(m_outcomes.value(Outcome::Reported)).arg(m_clock.elapsed() / 1000));
    figure(QStringLiteral("soak dictations lost"), QString::number(m_outcomes.value(Outcome::Lost)),
           QStringLiteral("0"), m_outcomes.value(Outcome::Lost) == 0);
    figure(QStringLiteral("soak dictations typed twice"), QString::number(m_outcomes.value(Outcome::TypedTwice)),
           QStringLiteral("0"), m_outcomes.value(Outcome::TypedTwice) == 0);
    figure(QStringLiteral("soak processes left after the final quit"), QString::number(leftovers.size()) +
               (leftovers.isEmpty() ? QString() : QStringLiteral(" [") + leftovers.join(QStringLiteral(", ")) + ']'),
           QStringLiteral("0"), leftovers.isEmpty());
    // Each start of tarnik is a process of its own: its last sample is held against its
    // first (taken 50 dictations into it).
    bool compared = false;
    for (int run = 1; run <= m_run; ++run) {
        QList<Sample> ofRun;
        for (const Sample &one : std::as_const(m_samples))
            if (one.run == run)
                ofRun << one;
        if (ofRun.size() < 2)
            continue;
        compared = true;
        const Sample &first = ofRun.first();
        const Sample &last = ofRun.last();
        const auto same = [&](const QString &name, int a, int b) {
            figure(QStringLiteral("soak %1 after dictation %2 and %3").arg(name).arg(first.dictation).arg(last.dictation),
                   QStringLiteral("%1 and %2").arg(a).arg(b), QStringLiteral("equal"), a == b);
        };
        same(QStringLiteral("descriptors"), first.descriptors, last.descriptors);
        same(QStringLiteral("threads"), first.threads, last.threads);
        same(QStringLiteral("children"), first.children, last.children);
        if (m_wayland)
            same(QStringLiteral("shared-memory buffers"), first.sharedMemory, last.sharedMemory);
        const double grown = static_cast<double>(last.residentKb - first.residentKb) / 1024.0;
        figure(QStringLiteral("soak resident memory growth from dictation %1 to %2").arg(first.dictation).arg(last.dictation),
               QString::number(grown, 'f', 2) + QStringLiteral(" MB"), QStringLiteral("at most 2 MB"),
               judgeMemory ? std::optional<bool>(grown <= 2.0) : std::nullopt);
    }
    if (!compared)
        figure(QStringLiteral("soak samples"), QString::number(m_samples.size()),
               QStringLiteral("two in one run of tarnik"), false);
    figure(QStringLiteral("soak faults followed by their designed state"),
           QStringLiteral("%1 of %2").arg(m_faultsChecked - m_faultsFailed + (restartOk ? restartChecks : 0))
               .arg(m_faultsChecked + restartChecks),
           QStringLiteral("all"), m_faultsFailed == 0 && restartOk);
    return met ? 0 : 1;
}

constexpr char kAccount[] = "tarnik-wl";

/// The unprivileged account sway runs as, created when missing.
const passwd *waylandAccount()
{
    if (!::getpwnam(kAccount)) {
        QProcess useradd;
        useradd.start(QStringLiteral("useradd"),
                      {QStringLiteral("--system"), QStringLiteral("--user-group"), QStringLiteral("--no-create-home"),
                       QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
                       QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(kAccount)});
        useradd.waitForFinished(30000);
    }
    return ::getpwnam(kAccount);
}

/// Copies the built files the run reads into `stage` and gives it to the account.
bool stageFor(const passwd &user, const std::filesystem::path &stage)
{
    namespace fs = std::filesystem;
    std::error_code error;
    QStringList paths = DesktopScene::builtPaths();
    paths << QStringLiteral(UINPUT_PRELOAD);
    for (const QString &path : paths) {
        const fs::path from = path.toStdString();
        const fs::path to = stage / from.relative_path();
        fs::create_directories(to.parent_path(), error);
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        if (error)
            return false;
    }
    if (::lchown(stage.c_str(), user.pw_uid, user.pw_gid) != 0)
        return false;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(stage, error))
        if (::lchown(entry.path().c_str(), user.pw_uid, user.pw_gid) != 0)
            return false;
    return !error;
}

bool becomeAccount(const passwd &user)
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0)
        return false;
    qputenv("USER", kAccount);
    qputenv("LOGNAME", kAccount);
    qputenv("HOME", "/tmp");
    if (::chdir("/tmp") != 0)
        return false;
    // The shared display and audio server belong to root; the run brings its own.
    qunsetenv("DISPLAY");
    qunsetenv("PULSE_SERVER");
    qunsetenv("XDG_RUNTIME_DIR");
    return true;
}

int soak(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 1000;
    quint32 seed = 22;
    bool judgeMemory = true;
    bool wayland = false;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--count") && i + 1 < arguments.size())
            count = arguments[++i].toInt();
        else if (arguments[i] == QLatin1String("--seed") && i + 1 < arguments.size())
            seed = arguments[++i].toUInt();
        else if (arguments[i] == QLatin1String("--no-memory-goal"))
            judgeMemory = false;
        else if (arguments[i] == QLatin1String("--wayland"))
            wayland = true;
        else {
            say(QStringLiteral("usage: bench_soak [--count N] [--seed S] [--no-memory-goal] [--wayland]"));
            return 2;
        }
    }
    if (count < 2) {
        say(QStringLiteral("soak: --count must be at least 2"));
        return 2;
    }
    if (wayland && ::geteuid() == 0) {
        say(QStringLiteral("soak: still root: the account tarnik-wl could not be used"));
        return 2;
    }
    const QString unavailable = wayland ? SwaySession::unavailableReason() : DesktopScene::unavailableReason();
    if (!unavailable.isEmpty()) {
        say(QStringLiteral("soak: cannot run here: ") + unavailable);
        return 77;
    }
    say(QStringLiteral("soak: %1 dictations, seed %2, %3").arg(count).arg(seed)
            .arg(wayland ? QStringLiteral("headless sway without XWayland") : QStringLiteral("X11")));
    Soak run(count, seed, wayland);
    return run.run(judgeMemory);
}

/// Started as root with --wayland: stages the built files and runs as the account.
int soakAsAccount(int argc, char **argv)
{
    namespace fs = std::filesystem;
    const passwd *found = waylandAccount();
    char stageTemplate[] = "/tmp/tarnik-soak-stage.XXXXXX";
    if (!found || !::mkdtemp(stageTemplate))
        return soak(argc, argv);  // says it is still root
    const passwd user = *found;
    const fs::path stage = stageTemplate;
    int status = 2;
    if (stageFor(user, stage)) {
        ::setenv("TARNIK_TEST_STAGE", stage.c_str(), 1);
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            becomeAccount(user);
            ::_exit(soak(argc, argv));
        }
        int waitStatus = 0;
        if (child > 0 && ::waitpid(child, &waitStatus, 0) == child)
            status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1;
    } else {
        say(QStringLiteral("soak: cannot stage the build for tarnik-wl"));
    }
    std::error_code ignored;
    fs::remove_all(stage, ignored);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    bool wayland = false;
    for (int i = 1; i < argc; ++i)
        wayland = wayland || std::strcmp(argv[i], "--wayland") == 0;
    return wayland && ::geteuid() == 0 ? soakAsAccount(argc, argv) : soak(argc, argv);
}
