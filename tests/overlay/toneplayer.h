#pragma once
// Plays a sine tone into a PulseAudio sink with paplay, as a child process, from a WAV
// file made with sox; the player is stopped by its own process id. Test helper only.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

class TonePlayer final {
public:
    /// Makes a `seconds` long 440 Hz tone at half of full scale.
    explicit TonePlayer(int seconds)
    {
        if (!m_dir.isValid())
            return;
        m_file = m_dir.filePath(QStringLiteral("tone.wav"));
        QProcess sox;
        sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                          QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                          QStringLiteral("16"), m_file, QStringLiteral("synth"),
                                          QString::number(seconds), QStringLiteral("sine"), QStringLiteral("440"),
                                          QStringLiteral("vol"), QStringLiteral("0.5")});
        if (!sox.waitForFinished(20000) || sox.exitStatus() != QProcess::NormalExit || sox.exitCode() != 0) {
            sox.kill();
            sox.waitForFinished(2000);
            m_file.clear();
        }
    }

    ~TonePlayer() { stop(); }

    bool ready() const { return !m_file.isEmpty(); }

    /// Starts playing into `sink` of the server at `server` (PULSE_SERVER's value).
    bool play(const QString &sink, const QString &server)
    {
        stop();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), server);
        m_player.setProcessEnvironment(environment);
        m_player.setProcessChannelMode(QProcess::ForwardedChannels);
        m_player.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, m_file});
        return m_player.waitForStarted(10000);
    }

    void stop()
    {
        if (m_player.state() == QProcess::NotRunning)
            return;
        m_player.kill();
        m_player.waitForFinished(5000);
    }

private:
    QTemporaryDir m_dir;
    QString m_file;
    QProcess m_player;
};
