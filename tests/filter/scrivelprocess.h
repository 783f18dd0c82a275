#pragma once
/// One run of the built scrivel as the speech engine makes it: a transcript on
/// standard input, an environment with only the variables the test sets (of the
/// five the engine passes), and what it printed, wrote to standard error and
/// exited with.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class ScrivelProcess final {
public:
    ScrivelProcess();

    void setEnvironment(const QString &name, const QString &value);
    void unsetEnvironment(const QString &name);
    void setWorkingDirectory(const QString &directory);

    /// Starts scrivel and writes the whole input, then closes its standard input.
    void start(const QByteArray &input);
    /// Waits at most timeoutMs for the end; false (and the process killed) if it did not end.
    bool finish(int timeoutMs = 30000);
    /// start and finish.
    bool run(const QByteArray &input, int timeoutMs = 30000);
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    /// Waits up to timeoutMs for the run to end by itself, without ending it.
    bool endsWithin(int timeoutMs)
    {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    }

    QByteArray out;
    QByteArray err;
    bool exitedNormally = false;
    int exitCode = -1;
    qint64 elapsedMs = 0;

private:
    QProcess m_process;
    QProcessEnvironment m_environment;
    QElapsedTimer m_clock;
};

/// A temporary folder for runs against the completion-server double: a runtime
/// directory "run" and a cleanup request template "cleanup.json" with `json` in it.
class ScrivelFolder final {
public:
    explicit ScrivelFolder(const QByteArray &json);
    bool valid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    const QString &runtime() const { return m_runtime; }
    /// Points a run at the template, the runtime directory and the server at
    /// `endpoint` with the key in `keyFile`.
    void configure(ScrivelProcess &run, const QString &endpoint, const QString &keyFile) const;

private:
    QTemporaryDir m_dir;
    QString m_runtime;
    QString m_template;
    bool m_valid = false;
};
