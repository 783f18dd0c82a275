#pragma once
/// The built tarnik installed as a user would have it, in a temporary directory, and
/// driven from outside as a separate process:
///
///   <root>/app/bin/{tarnik,scrivel}            copies of the built programs
///   <root>/app/share/tarnik/                   the built resources, with a small test
///                                              catalogue (one speech model, one tier
///                                              "e2e") and its prompt, and the engine
///                                              doubles as bin/voxtype and llama/llama-server
///   <root>/data/Tarnik/                        the support directory (XDG_DATA_HOME/Tarnik)
///                                              with both models present and stamped
///   <root>/config/Tarnik/Tarnik.conf           settings: onboarded
///   <root>/runtime/                            XDG_RUNTIME_DIR (the single-instance lock)
///   <root>/home/                               HOME
///   <root>/work/                               the doubles' logs, control file, transcript
///                                              queue and typed file; tarnik's error output
///
/// The completion server listens on the product's fixed port 127.0.0.1:11439, so a
/// CTest using this takes RESOURCE_LOCK tarnik-port (plus x11-keyboard for the hotkey,
/// typing, focus and tray, and audio-sink when it plays speech).

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class DesktopScene final {
public:
    DesktopScene();
    /// Kills a tarnik still running and every engine process the doubles logged.
    ~DesktopScene();
    DesktopScene(const DesktopScene &) = delete;
    DesktopScene &operator=(const DesktopScene &) = delete;

    /// Why the scene cannot run here (no X display, no test audio server, a tool
    /// missing); empty when it can. For QSKIP.
    static QString unavailableReason();
    /// The built files and folders a scene copies from, for a test that stages them
    /// (see stagedpath.h).
    static QStringList builtPaths();

    /// False (with the reason in error()) when the installation could not be assembled.
    bool valid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    // ---- Where things are ------------------------------------------------------------
    QString root() const { return m_root.path(); }
    QString appDirectory() const;
    QString shareDirectory() const;
    QString supportDirectory() const;
    /// The engines' runtime directory (<support>/run): engine state, voxtype's socket.
    QString engineRuntimeDirectory() const;
    /// tarnik's own XDG_RUNTIME_DIR.
    QString runtimeDirectory() const;
    QString configFile() const;
    QString work() const;

    // ---- The program ------------------------------------------------------------------
    /// What tarnik is started with; changes apply to the next start.
    QProcessEnvironment environment() const { return m_environment; }
    void setEnvironment(const QString &name, const QString &value);
    void unsetEnvironment(const QString &name);

    /// Starts the copied tarnik with these arguments (e.g. "--autostart"); false when
    /// it could not be started or one still runs.
    bool start(const QStringList &arguments = {});
    qint64 pid() const;
    /// Runs another copy of the installed tarnik with `arguments` beside the running one
    /// (as a desktop key bound to "tarnik --toggle" does) and returns its exit status:
    /// -1 when it crashed or did not end within `timeoutMs` (it is then killed).
    int runCommand(const QStringList &arguments, QByteArray *output = nullptr, int timeoutMs = 30000) const;
    /// Waits (bounded) for the end of the launch that logs its status lines after the
    /// first `skip`: the ready line, or a failure (a whole sentence, where progress
    /// lines end in an ellipsis). That line, or the empty text when neither came in time.
    QString waitForLaunchOutcome(qsizetype skip, int milliseconds) const;
    /// Waits (bounded) until nothing listens on the completion server's fixed port:
    /// the server of a test that ran just before may still be on its way out.
    static bool waitForServerPortFree(int milliseconds);
    bool running() const;
    /// Sends a signal to tarnik; false when it does not run.
    bool signal(int number);
    /// Waits (bounded) for tarnik to end; false when it still runs.
    bool waitForExit(int milliseconds);
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;

    /// tarnik's error output so far (kept in <work>/tarnik.stderr).
    QString errorOutput() const;
    /// The status lines tarnik logged so far, oldest first, text only.
    QStringList statusLines() const;
    /// Waits (bounded, with the event loop running) until a status line contains `text`.
    bool waitForStatus(const QString &text, int milliseconds) const;

    // ---- The engines ------------------------------------------------------------------
    /// The speech engine's state file, trimmed ("idle", "recording", ...); empty when absent.
    QString engineState() const;
    bool waitForEngineState(const QString &state, int milliseconds) const;
    /// Queues the transcript the speech-engine double "hears" for its next recording.
    void queueTranscript(const QString &text);
    /// Writes the completion-server double's control file (read for every request).
    void setServerControl(const QJsonObject &control);
    /// The texts the speech-engine double typed, in order.
    QStringList typedTexts() const;
    /// JSON lines of the doubles' logs.
    QList<QJsonObject> voxtypeEvents() const;
    QList<QJsonObject> serverEvents() const;
    /// Process ids of every speech-engine daemon and completion server the doubles logged.
    QList<qint64> daemonPids() const;
    QList<qint64> serverPids() const;
    /// <support>/engine.log as it is now.
    QString engineLog() const;

    /// True while a process with that id runs (a zombie counts as ended).
    static bool alive(qint64 pid);
    /// Waits (bounded, with the event loop running) until none of these runs.
    static bool allGone(const QList<qint64> &pids, int milliseconds);

private:
    void assemble();
    void fail(const QString &message);

    QTemporaryDir m_root;
    QString m_error;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_tarnik;
    int m_queued = 0;
};
