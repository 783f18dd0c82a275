#pragma once
// A private PulseAudio server for tests that change the audio devices (unloading the
// microphone) or need none at all, so that they do not disturb the shared one. Runs
// from a script of modules in a temporary home, on its own socket; stopped by its
// process id. Test helper only.

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

class OwnPulseServer final {
public:
    /// Starts PulseAudio with the native protocol and then the lines of `script`
    /// (module loads, defaults). Check `running()` for success.
    explicit OwnPulseServer(const QString &script = QString())
    {
        if (!m_dir.isValid())
            return;
        m_socket = m_dir.filePath(QStringLiteral("native"));
        QFile file(m_dir.filePath(QStringLiteral("default.pa")));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n")
                       .arg(m_socket).toUtf8());
        file.write(script.toUtf8());
        file.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        environment.remove(QStringLiteral("PULSE_SERVER"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("pulse.log")));
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("pulse.log")));
        m_process.start(QStringLiteral("pulseaudio"),
                        {QStringLiteral("-n"), QStringLiteral("-F"), file.fileName(),
                         QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr")});
        if (!m_process.waitForStarted(10000))
            return;
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            if (pactl({QStringLiteral("info")}).has_value()) {
                m_running = true;
                return;
            }
            QThread::msleep(100);
        }
    }

    ~OwnPulseServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    bool running() const { return m_running; }
    /// The value for PULSE_SERVER.
    QString address() const { return QStringLiteral("unix:") + m_socket; }
    QString log() const
    {
        QFile file(m_dir.filePath(QStringLiteral("pulse.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    /// Runs pactl against this server; its output, or nothing when it failed.
    std::optional<QString> pactl(const QStringList &arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), address());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(2000);
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private:
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_process;
    bool m_running = false;
};
