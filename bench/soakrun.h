#pragma once
// One soak: the built tarnik with both engine doubles on the test desktop, through
// many dictations with faults between them, then its figures against their goals.

#include "desktopscene.h"
#include "ownpulseserver.h"
#include "soakfaults.h"
#include "soakprocesses.h"
#include "swaysession.h"
#include "trayhost.h"
#include "x11windows.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <random>

enum class Outcome { Typed, Cancelled, Reported, Lost, TypedTwice };

class Soak {
public:
    Soak(int count, quint32 seed, bool wayland) : m_count(count), m_random(seed), m_wayland(wayland) {}

    int run(bool judgeMemory);

private:
    /// The final quit, then the figures against their goals; the exit status.
    int report(bool judgeMemory);
    bool startTarnik(const QString &mode);
    bool quitTarnik();
    void clearQueue();
    QString nextTag();
    qint64 childPid(const QString &marker) const;
    qint64 daemonPid() const { return childPid(QStringLiteral("daemon")); }
    qint64 serverPid() const { return childPid(QStringLiteral("--port")); }
    bool begin();
    bool finish();
    /// Clicks the tray menu's "Start / finish dictation" (X11, with the test tray).
    bool chooseMenuToggle();
    Outcome dictate(std::optional<Fault> fault);
    int tagCount(const QString &tag) const;
    bool statusSince(qsizetype skip, const QString &text) const;
    bool waitForReadyAfter(qsizetype skip, int milliseconds) const;
    void faultResult(Fault fault, bool ok, const QString &detail);
    bool engineBudgetLeft(QList<qint64> &kills);
    /// Sets the memory tarnik sees as available, in percent of the total.
    void setMemory(int availablePercent);
    void memoryFault();
    /// "Clear Recent" from the tray menu: the list empties, and the next dictation is
    /// typed and kept again.
    void clearRecentFault();
    /// The shortcut changed in the setup window's recorder by keyboard: the old keys
    /// start nothing, and the next dictation by the new ones is typed.
    void shortcutFault();
    /// The setup window, when mapped (X11).
    std::optional<TopWindow> setupWindow() const;
    /// Shows it through a second start of tarnik; none when it did not appear.
    std::optional<TopWindow> openSetup();
    /// Closes it as a window manager would; true once it is gone.
    bool closeSetup(const TopWindow &window);
    /// What "tarnik --last" prints.
    QString lastDictation() const;

    bool setUpWayland();

    int m_count;
    std::mt19937 m_random;
    bool m_wayland;
    DesktopScene m_scene;
    std::unique_ptr<OwnPulseServer> m_pulse;
    std::unique_ptr<SwaySession> m_sway;
    bool m_hold = false;
    QString m_shortcut;
    bool m_recorderFocused = false;
    bool m_byCommand = false;
    bool m_byMenu = false;
    // The test desktop's tray (X11 only): its menu starts and finishes a dictation.
    std::unique_ptr<X11Windows> m_display;
    std::unique_ptr<TrayHost> m_tray;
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
    int m_restartChecks = 0;
    bool m_restartOk = true;
};
