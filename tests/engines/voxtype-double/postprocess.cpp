#include "postprocess.h"

PostProcess::PostProcess(const EngineConfig &config, QString transcript, QObject *parent)
    : QObject(parent), m_config(config), m_transcript(std::move(transcript))
{
    m_limit.setSingleShot(true);
}

void PostProcess::start()
{
    if (m_config.command.isEmpty()) {
        finish(QStringLiteral("no command"), false);
        return;
    }
    // The command inherits this engine's environment; its diagnostics go where ours go.
    m_process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &QProcess::started, this, [this] {
        m_process.write(m_transcript.toUtf8());
        m_process.closeWriteChannel();
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(QStringLiteral("failed to start"), false);
    });
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (status == QProcess::CrashExit)
            finish(QStringLiteral("killed"), false);
        else if (code != 0)
            finish(QStringLiteral("exit %1").arg(code), false);
        else
            finish(QStringLiteral("ok"), true);
    });
    connect(&m_limit, &QTimer::timeout, this, [this] {
        // Settle first, so the kill's own finished signal finds the run done.
        finish(QStringLiteral("timeout"), false);
        m_process.kill();
    });
    m_limit.start(m_config.timeoutMs > 0 ? m_config.timeoutMs : 30000);
    m_process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), m_config.command});
}

void PostProcess::finish(const QString &outcome, bool useOutput)
{
    if (m_finished)
        return;
    m_finished = true;
    m_limit.stop();
    // A command that failed or ran over time types the transcript as heard.
    QString text = useOutput ? QString::fromUtf8(m_process.readAllStandardOutput()) : m_transcript;
    if (m_config.trim)
        text = text.trimmed();
    if (text.isEmpty() && m_config.fallbackOnEmpty)
        text = m_config.trim ? m_transcript.trimmed() : m_transcript;
    emit done(text, outcome);
}
