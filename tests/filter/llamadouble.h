#pragma once
/// The completion-server double for one test: started on a free loopback port with
/// the real server's command line and a private key file, as Tarnik starts it,
/// steered through its control file, read through its request log, and stopped by
/// its process id when the fixture goes away.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

class LlamaDouble final {
public:
    /// Control, log and key files go into directory, which must exist.
    explicit LlamaDouble(const QString &directory);
    ~LlamaDouble();
    LlamaDouble(const LlamaDouble &) = delete;
    LlamaDouble &operator=(const LlamaDouble &) = delete;

    /// Starts the double and waits until it accepts connections; false on failure.
    bool start(const QJsonObject &control = {});
    /// Replaces the control file; the double reads it again on every request.
    void steer(const QJsonObject &control);
    /// "http://127.0.0.1:" and the port.
    QString endpoint() const;
    /// The file holding the key the double asks for, as Tarnik names it to Scrivel
    /// in "TARNIK_LLAMA_KEY_FILE".
    QString keyFile() const { return m_keyPath; }
    /// The requests received so far, each {"method", "path", "body"}.
    QList<QJsonObject> requests() const;

private:
    void stop();

    QString m_controlPath;
    QString m_logPath;
    QString m_keyPath;
    quint16 m_port = 0;
    QProcess m_process;
};
