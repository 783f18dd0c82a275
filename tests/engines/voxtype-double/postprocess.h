#pragma once
/// One run of the configured post-process command: the transcript on standard
/// input of `/bin/sh -c command`, its standard output taken as the text to type,
/// within the time limit; trim and fallback-on-empty applied as configured.

#include "engineconfig.h"

#include <QObject>
#include <QProcess>
#include <QTimer>

class PostProcess final : public QObject {
    Q_OBJECT
public:
    PostProcess(const EngineConfig &config, QString transcript, QObject *parent = nullptr);
    void start();

signals:
    /// The text to type and how the command ended ("ok", "exit N", "timeout", "failed to start").
    void done(const QString &text, const QString &outcome);

private:
    void finish(const QString &outcome, bool useOutput);

    EngineConfig m_config;
    QString m_transcript;
    QProcess m_process;
    QTimer m_limit;
    bool m_finished = false;
};
