#include "soakrun.h"

#include "soakcommon.h"
#include "stagedpath.h"
#include "traymenu.h"
#include "xdotool.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <algorithm>

namespace {

// The two shortcuts the soak switches between in the setup window; the first is
// tarnik's default.
const QString kShortcut = QStringLiteral("ctrl+alt+x");
const QString kOtherShortcut = QStringLiteral("ctrl+alt+k");
// Tab presses from the setup window's first control to the recorder's button (past
// the model's "Change…"); one more while the shortcut is not the default, for Reset.
constexpr int kTabsToRecorder = 2;
constexpr int kStateMs = 15000;
constexpr int kTypedMs = 30000;
constexpr int kHealMs = 60000;
constexpr int kSampleEvery = 50;

} // namespace

bool Soak::startTarnik(const QString &mode)
{
    {
        QSettings settings(m_scene.configFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("shortcutMode"), mode);
        settings.sync();
    }
    // Without a global shortcut (Wayland without a portal) the desktop's key toggles.
    m_hold = mode == QLatin1String("hold") && !m_wayland;
    // A new process: its setup window has never had the focus.
    m_recorderFocused = false;
    // Started as at login: dictation starts and no setup window covers the tray.
    if (!DesktopScene::waitForServerPortFree(20000) || !m_scene.start({QStringLiteral("--autostart")}))
        return false;
    // Where no global shortcut exists, a sentence saying what works instead comes
    // before the launch; the ready line is what counts.
    const qsizetype skip = m_scene.statusLines().size();
    if (!waitFor([&] { return statusSince(skip, QStringLiteral("Ready")); }, 60000) &&
        !statusSince(skip, QStringLiteral("Ready")))
        return false;
    // The setup window's first showing costs about 2 MB once (fonts, style, icons),
    // which later showings reuse. It is shown once here, before the first sample, so
    // the memory figure measures what dictations and faults add, not that one cost.
    if (m_display) {
        const std::optional<TopWindow> window = openSetup();
        if (!window || !closeSetup(*window))
            say(QStringLiteral("soak: the setup window did not open and close at the start"));
    }
    return true;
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

bool Soak::chooseMenuToggle()
{
    if (!m_tray || !waitFor([&] { return !m_tray->icons().isEmpty(); }, kStateMs))
        return false;
    QImage picture;
    QString error;
    const bool chosen = TrayMenu::chooseEntry(*m_display, m_tray->iconGeometry(m_tray->icons().first()), m_scene.pid(),
                                              0, &picture, &error);
    if (!chosen) {
        say(QStringLiteral("soak: the tray menu: ") + error);
        // A menu left open would take the keys the next dictations press.
        XDoTool::key(QStringLiteral("Escape"));
    }
    return chosen;
}

bool Soak::begin()
{
    if (m_byMenu)
        return chooseMenuToggle();
    if (m_byCommand)
        return m_scene.runCommand({QStringLiteral("--toggle")}, nullptr, 10000) == 0;
    return m_hold ? XDoTool::keyDown(m_shortcut) : XDoTool::key(m_shortcut);
}

bool Soak::finish()
{
    if (m_byMenu)
        return chooseMenuToggle();
    if (m_byCommand)
        return m_scene.runCommand({QStringLiteral("--toggle")}, nullptr, 10000) == 0;
    return m_hold ? XDoTool::keyUp(m_shortcut) : XDoTool::key(m_shortcut);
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

QString Soak::lastDictation() const
{
    QByteArray output;
    return m_scene.runCommand({QStringLiteral("--last")}, &output, 10000) == 0 ? QString::fromUtf8(output).trimmed()
                                                                                 : QString();
}

void Soak::clearRecentFault()
{
    const bool keptBefore = !lastDictation().isEmpty();
    QString error;
    const bool chosen = m_tray && waitFor([&] { return !m_tray->icons().isEmpty(); }, kStateMs)
                        && TrayMenu::chooseSubmenuEntry(*m_display, m_tray->iconGeometry(m_tray->icons().first()),
                                                        m_scene.pid(), -2, &error);
    if (!chosen) {
        say(QStringLiteral("soak: the tray menu: ") + error);
        XDoTool::key(QStringLiteral("Escape"));
        XDoTool::key(QStringLiteral("Escape"));
    }
    const bool cleared = chosen && waitFor([&] { return lastDictation().isEmpty(); }, kStateMs);
    const Outcome next = dictate(std::nullopt);
    ++m_outcomes[next];
    const bool keptAgain = next == Outcome::Typed && !lastDictation().isEmpty();
    faultResult(Fault::ClearRecent, keptBefore && cleared && keptAgain,
                QStringLiteral("kept before %1, chosen %2, cleared %3, next typed and kept %4")
                    .arg(keptBefore).arg(chosen).arg(cleared).arg(keptAgain));
}

std::optional<TopWindow> Soak::setupWindow() const
{
    for (const TopWindow &window : m_display->windowsOf(m_scene.pid()))
        if (window.mapped && !window.overrideRedirect && window.title == QLatin1String("Tarnik"))
            return window;
    return std::nullopt;
}

std::optional<TopWindow> Soak::openSetup()
{
    // A second start shows the running tarnik's setup window, as a user's would.
    std::optional<TopWindow> window;
    if (m_scene.runCommand({}, nullptr, 10000) == 0)
        waitFor([&] { return (window = setupWindow()).has_value(); }, kStateMs);
    return window;
}

bool Soak::closeSetup(const TopWindow &window)
{
    m_display->askToClose(window.id);
    return waitFor([&] { return !setupWindow(); }, kStateMs);
}

void Soak::shortcutFault()
{
    const QString before = m_shortcut;
    const QString after = before == kShortcut ? kOtherShortcut : kShortcut;
    const QString readyWith = QLatin1Char('-') + after.section(QLatin1Char('+'), -1).toUpper() +
                              QStringLiteral(" to dictate");
    const qsizetype skip = m_scene.statusLines().size();

    const std::optional<TopWindow> window = openSetup();
    const bool opened = window.has_value();
    bool recorded = false;
    if (opened && m_display->focus(window->id)) {
        // The keyboard's way to the recorder: Tab from the window's first control the
        // first time; afterwards its button still has the focus.
        const int tabs = m_recorderFocused ? 0 : kTabsToRecorder + (before == kShortcut ? 0 : 1);
        for (int tab = 0; tab < tabs; ++tab)
            XDoTool::key(QStringLiteral("Tab"));
        XDoTool::key(QStringLiteral("space"));
        QTest::qWait(200);
        XDoTool::key(after);
        recorded = waitFor([&] { return statusSince(skip, readyWith); }, kStateMs);
        m_recorderFocused = recorded;
    }
    if (window)
        closeSetup(*window);
    if (recorded)
        m_shortcut = after;

    // The old keys start nothing any more.
    XDoTool::key(before);
    bool oldQuiet = true;
    QElapsedTimer quiet;
    quiet.start();
    while (oldQuiet && quiet.elapsed() < 1000) {
        oldQuiet = m_scene.engineState() == QLatin1String("idle");
        QTest::qWait(20);
    }
    if (!oldQuiet) {
        m_scene.runCommand({QStringLiteral("--cancel")}, nullptr, 10000);
        m_scene.waitForEngineState(QStringLiteral("idle"), kStateMs);
    }

    // The next dictation by the new keys is typed.
    m_byCommand = false;
    const Outcome next = dictate(std::nullopt);
    ++m_outcomes[next];
    faultResult(Fault::ShortcutChanged, opened && recorded && oldQuiet && next == Outcome::Typed,
                QStringLiteral("window opened %1, %2 recorded %3, %4 starts nothing %5, next dictation by %2 typed %6")
                    .arg(opened).arg(after).arg(recorded).arg(before).arg(oldQuiet).arg(next == Outcome::Typed));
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
    // An answer that never comes: Scrivel types the transcript once its wait is over.
    const QString engineLog = m_scene.supportDirectory() + QStringLiteral("/engine.log");
    const qint64 logBefore = QFileInfo(engineLog).size();
    if (fault == Fault::SlowAnswer)
        m_scene.setServerControl({{"neverAnswer", true}});
    m_byMenu = fault == Fault::MenuDictation;

    const auto lostOrReported = [&](const QString &why) {
        if (statusSince(skip, QStringLiteral("lost")) || statusSince(skip, QStringLiteral("restarting")))
            return Outcome::Reported;
        m_lostDetails << QStringLiteral("%1: %2 (state \"%3\", statuses: %4)")
                             .arg(tag, why, m_scene.engineState(), m_scene.statusLines().mid(skip).join(QStringLiteral(" | ")));
        return Outcome::Lost;
    };

    if (!begin() || !m_scene.waitForEngineState(QStringLiteral("recording"), kStateMs)) {
        if (m_hold)
            XDoTool::keyUp(m_shortcut);
        return lostOrReported(QStringLiteral("never recorded"));
    }

    if (cancels) {
        if (fault == Fault::CancelEscape) {
            // Held keys would come with the Escape: in hold mode it follows the release,
            // while the engine transcribes.
            if (m_hold)
                XDoTool::keyUp(m_shortcut);
            XDoTool::key(QStringLiteral("Escape"));
        } else {
            m_scene.runCommand({QStringLiteral("--cancel")}, nullptr, 10000);
            if (m_hold)
                XDoTool::keyUp(m_shortcut);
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
        micRemoved = SoakMicrophone::remove();
        QTest::qWait(500);
    }

    if (fault == Fault::KillSpeechRecording) {
        killOne(daemonPid());
        m_speechKills << m_clock.elapsed();
        if (m_hold)
            XDoTool::keyUp(m_shortcut);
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
        const bool restored = SoakMicrophone::restore();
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
    if (fault == Fault::SlowAnswer) {
        m_scene.setServerControl({});
        const bool said = waitFor([&] { return readFile(engineLog).mid(logBefore).contains("no answer within"); },
                                  kStateMs);
        faultResult(*fault, typed && said, QStringLiteral("typed %1, no answer said in engine.log %2").arg(typed).arg(said));
    }
    if (fault == Fault::MenuDictation)
        faultResult(*fault, typed && tagCount(tag) == 1,
                    QStringLiteral("typed %1 times").arg(tagCount(tag)));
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
    if (!m_wayland) {
        m_display = std::make_unique<X11Windows>();
        m_tray = std::make_unique<TrayHost>();
        if (!m_display->connected() || !m_tray->start()) {
            say(QStringLiteral("soak: no test tray, so no dictation from the tray menu: ") + m_tray->error());
            m_tray.reset();
        }
    }
    m_clock.start();
    m_shortcut = kShortcut;
    if (!startTarnik(QStringLiteral("toggle"))) {
        say(QStringLiteral("soak: tarnik did not get ready: ") + m_scene.statusLines().join(QStringLiteral(" | ")));
        return 2;
    }

    QList<Fault> kinds{Fault::KillSpeechIdle, Fault::KillSpeechRecording, Fault::KillSpeechTranscribing,
                             Fault::KillServerIdle, Fault::KillServerAnswering, Fault::CancelCommand,
                             Fault::MemoryPressure};
    kinds << Fault::SlowAnswer;
    // Escape is Tarnik's only through a global shortcut.
    if (!m_wayland)
        kinds << Fault::CancelEscape;
    if (m_tray)
        kinds << Fault::MenuDictation << Fault::ClearRecent;
    if (m_display)
        kinds << Fault::ShortcutChanged;
    // Only where the test desktop's microphone can be taken away and put back.
    if (!qEnvironmentVariableIsEmpty("TARNIK_TEST_PULSE_SOURCE") && !qEnvironmentVariableIsEmpty("TARNIK_TEST_PULSE_SINK"))
        kinds << Fault::MicrophoneRemoved;
    // Faults every few dictations, cycling through a shuffled list so a short run meets each.
    const int every = std::clamp(m_count / (static_cast<int>(kinds.size()) * 2), 3, 12);
    QList<Fault> order = kinds;
    std::shuffle(order.begin(), order.end(), m_random);
    int nextFault = 0;

    for (int i = 1; i <= m_count; ++i) {
        if (i == m_count / 2 + 1) {
            // Half-way: quit and start again, in hold mode from now on.
            const bool quit = quitTarnik();
            const bool gone = DesktopScene::allGone(m_seenEngines, 10000);
            const bool back = startTarnik(QStringLiteral("hold"));
            ++m_run;
            ++m_restartChecks;
            m_restartOk = quit && gone && back;
            if (!m_restartOk)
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
        } else if (fault == Fault::ClearRecent) {
            clearRecentFault();
        } else if (fault == Fault::ShortcutChanged) {
            shortcutFault();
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
            // A sample counts what tarnik holds, not the idle workers Qt's thread pool
            // lets go 30 s after their last job (a reload of the cleanup model leaves some).
            waitFor([&] { return pooledThreads(m_scene.pid()) == 0; }, 35000);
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

    return report(judgeMemory);
}
