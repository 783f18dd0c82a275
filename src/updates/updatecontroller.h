#pragma once
/// The updater: reads a Sparkle RSS appcast over HTTP every six hours and when asked,
/// and publishes whether a newer Tarnik is available, with the address to download
/// it from. It never downloads or runs anything itself; the user opens the address
/// in the browser. The feed is "TARNIK_APPCAST" when that variable exists, else
/// "SUFeedURL" of info.json; without a usable feed the updater does not start.
/// Qt Core and Network only.

#include "updates/bundleinfo.h"
#include "updates/updateoutcome.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

class UpdateController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool checking READ isChecking NOTIFY outcomeChanged)

public:
    static constexpr std::chrono::milliseconds kCheckInterval = std::chrono::hours(6);
    static constexpr std::chrono::milliseconds kFirstCheckDelay = std::chrono::minutes(1);
    static constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(30);
    /// An appcast is a few kilobytes; a feed address that points at something else
    /// (an installer, a model) is cut off here rather than read into memory.
    static constexpr qint64 kMaximumFeedBytes = 8 * 1024 * 1024;

    /// resourceDirectory holds info.json (<dir of tarnik>/../share/tarnik).
    explicit UpdateController(const QString &resourceDirectory,
                              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                              QObject *parent = nullptr);
    ~UpdateController() override;

    /// Starts the periodic checks, the first one kFirstCheckDelay from now. False
    /// when there is no usable feed or no known version of Tarnik to compare with;
    /// the reason then goes to the system log as "Updates are off: <reason>".
    bool start();
    bool isStarted() const { return m_started; }
    /// Why start() failed, a sentence; empty otherwise.
    QString failureReason() const { return m_failureReason; }

    /// Reads the feed now, unless a check is already running (its outcome then
    /// answers this request too). Does nothing before a successful start().
    void checkNow();
    bool isChecking() const { return m_reply != nullptr; }
    const UpdateOutcome &outcome() const { return m_outcome; }

    /// The release as the user sees it, from info.json.
    QString releaseLabel() const { return m_info.releaseLabel(); }
    QUrl feed() const { return m_feed; }

    /// Seams for tests: the check interval, the first check's delay, the network
    /// timeout, and where "Updates are off" lines go (syslog by default).
    void setCheckInterval(std::chrono::milliseconds interval);
    void setFirstCheckDelay(std::chrono::milliseconds delay);
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    void setLogger(std::function<void(const QString &)> logger) { m_log = std::move(logger); }

    /// The feed address: the value of TARNIK_APPCAST when the variable exists (even
    /// empty), else "SUFeedURL" of info.json when it is set, else none.
    static std::optional<QString> feedAddress(const QProcessEnvironment &environment, const BundleInfo &info);

    /// Records that the next start of Tarnik follows an update, so it starts without
    /// the setup window. Nothing in this updater calls it: on Linux updates are
    /// downloaded and installed by the user, so there is no relaunch of our own to
    /// announce. It is for a caller that restarts Tarnik after replacing it.
    static void markRelaunching(QSettings &settings);
    /// Reads and removes that mark; true when this start follows an update.
    static bool takeRelaunchMark(QSettings &settings);

signals:
    /// A check started or finished; outcome() tells which and what it found.
    void outcomeChanged(const UpdateOutcome &outcome);
    /// A check finished, with any outcome.
    void checkFinished(const UpdateOutcome &outcome);

private:
    void finishCheck();
    void publish(UpdateOutcome outcome);
    UpdateOutcome outcomeOf(const QByteArray &body) const;
    std::optional<QString> refusal(const std::optional<QString> &address) const;

    BundleInfo m_info;
    QProcessEnvironment m_environment;
    QUrl m_feed;
    bool m_started = false;
    bool m_tooLarge = false;
    QString m_failureReason;
    UpdateOutcome m_outcome;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    QTimer m_firstCheck;
    std::chrono::milliseconds m_timeout = kTimeout;
    std::function<void(const QString &)> m_log;
};
