/*
 * Runs the built scrivel as a child process and prepares a folder for runs against the
 * completion-server double. ScrivelProcess starts from the system environment minus five variables
 * and applies the test's own settings at start. It then writes all input and closes standard
 * input; finish waits, kills on timeout and fills the public result fields. ScrivelFolder creates
 * the runtime directory and template, and configure points a run at them and at the server.
 */
#include "scrivelprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

ScrivelProcess::ScrivelProcess()
    : m_environment(QProcessEnvironment::systemEnvironment())
{
    // Removed so a variable set in the shell running the tests cannot reach scrivel; a run sees
    // one only if the test sets it.
    for (const char *name : {"TARNIK_LLAMA", "TARNIK_LLAMA_KEY_FILE", "TARNIK_PROMPT", "TARNIK_CLEANUP_SPEED",
                             "XDG_RUNTIME_DIR"})
        m_environment.remove(QString::fromLatin1(name));
}

void ScrivelProcess::setEnvironment(const QString &name, const QString &value)
{
    m_environment.insert(name, value);
}

void ScrivelProcess::unsetEnvironment(const QString &name)
{
    m_environment.remove(name);
}

void ScrivelProcess::setWorkingDirectory(const QString &directory)
{
    m_process.setWorkingDirectory(directory);
}

void ScrivelProcess::start(const QByteArray &input)
{
    // The environment is copied into the process only here, so setEnvironment calls made after
    // start have no effect on that run.
    m_process.setProcessEnvironment(m_environment);
    m_clock.start();
    m_process.start(QStringLiteral(SCRIVEL_PATH), {});
    m_process.waitForStarted(10000);
    m_process.write(input);
    // Without an event loop the input only moves while something waits on it.
    const QDeadlineTimer deadline(10000);
    while (m_process.bytesToWrite() > 0 && m_process.waitForBytesWritten(int(deadline.remainingTime()))) {
    }
    m_process.closeWriteChannel();
}

bool ScrivelProcess::finish(int timeoutMs)
{
    // A run that already ended skips the wait; otherwise the process is killed and reaped, so
    // output and exit status are always read from a stopped process.
    const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    if (!ended) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    elapsedMs = m_clock.elapsed();
    out = m_process.readAllStandardOutput();
    err = m_process.readAllStandardError();
    exitedNormally = m_process.exitStatus() == QProcess::NormalExit;
    exitCode = m_process.exitCode();
    return ended;
}

bool ScrivelProcess::run(const QByteArray &input, int timeoutMs)
{
    start(input);
    return finish(timeoutMs);
}

// m_dir is declared before the two paths, so it exists when their initializers call filePath.
ScrivelFolder::ScrivelFolder(const QByteArray &json)
    : m_runtime(m_dir.filePath(QStringLiteral("run"))), m_template(m_dir.filePath(QStringLiteral("cleanup.json")))
{
    QFile file(m_template);
    // Short-circuits: the file is opened only if the folder and runtime directory exist, and a
    // short write leaves m_valid false.
    m_valid = m_dir.isValid() && QDir().mkpath(m_runtime) && file.open(QIODevice::WriteOnly)
              && file.write(json) == json.size();
}

void ScrivelFolder::configure(ScrivelProcess &run, const QString &endpoint, const QString &keyFile) const
{
    run.setEnvironment(QStringLiteral("TARNIK_LLAMA"), endpoint);
    run.setEnvironment(QStringLiteral("TARNIK_LLAMA_KEY_FILE"), keyFile);
    run.setEnvironment(QStringLiteral("TARNIK_PROMPT"), m_template);
    run.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
}
