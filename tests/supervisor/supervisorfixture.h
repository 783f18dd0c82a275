#pragma once
/// A whole installation in a temporary directory for one supervisor test: an app
/// directory with a small catalogue, a prompt template and copies of both engine
/// doubles; a support directory whose models are already verified; the process-wide
/// values filled by hand with the completion server on a free loopback port; the
/// doubles' logs and controls; the fake ports; and the AppModel itself.

#include "store/processvalues.h"
#include "fakeports.h"
#include "supervisor/appmodel.h"

#include <QJsonObject>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class SupervisorFixture final {
public:
    /// Inherited values of the engine variables, which must never reach the engine.
    static constexpr const char *kInherited = "inherited-value";

    explicit SupervisorFixture(SupervisorTiming timing = SupervisorTiming());
    ~SupervisorFixture();

    QString root() const { return m_root.path(); }
    QString appDirectory() const { return root() + QStringLiteral("/app"); }
    QString work() const { return root() + QStringLiteral("/work"); }
    /// Where this installation's Scrivel keeps the last dictations.
    QString recentPath() const { return root() + QStringLiteral("/user-runtime/tarnik/recent"); }
    /// This installation's vocabulary file (the user's own is never read).
    QString vocabularyPath() const { return root() + QStringLiteral("/user-config/Tarnik/vocabulary.txt"); }

    /// Sets a variable of the test process (and so of Tarnik's engines) until the end
    /// of the test, when it gets its earlier value back (or is unset).
    void setEnvironment(const char *name, const QString &value);
    /// Writes the completion-server double's control file.
    void setServerControl(const QJsonObject &control);
    /// Makes the store download: removes the speech model's file and stamp.
    void removeWhisper();
    /// Installs a stand-in curl that writes half the file, records its pid and sleeps.
    void useSleepingCurl();

    /// JSON lines of the doubles' logs.
    QList<QJsonObject> voxtypeEvents() const;
    QList<QJsonObject> serverEvents() const;
    /// Process ids of every daemon and every server the doubles logged.
    QList<qint64> daemonPids() const;
    QList<qint64> serverPids() const;
    qint64 curlPid() const;

    /// True while a process with that id has not exited.
    static bool alive(qint64 pid);
    /// Waits (bounded) until none of these processes runs.
    static bool allGone(const QList<qint64> &pids, int milliseconds);

    /// Builds the model (once); statuses are recorded in order.
    AppModel &model();
    QStringList statuses;

    ProcessValues values;
    std::unique_ptr<QSettings> settings;
    FakeOverlay overlay;
    FakeMeter meter;
    FakePermissions permissions;
    /// The model's memory-pressure source while it watches (null otherwise), and
    /// the level the next one starts at.
    FakeMemorySource *memory = nullptr;
    MemoryLevel startingMemoryLevel = MemoryLevel::Normal;

private:
    QTemporaryDir m_root;
    SupervisorTiming m_timing;
    std::unique_ptr<AppModel> m_model;
    QMap<QByteArray, std::optional<QByteArray>> m_setVariables;  // and their earlier values
};
