#pragma once
/// Test fixture: the completion-server double run as a real child process on a
/// free loopback port, with its control file and its event log in a private
/// directory. The destructor kills a double that still runs and reaps it.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class ServerDouble final {
public:
    ServerDouble();
    ~ServerDouble();

    /// The double's executable.
    static QString binary();
    /// A loopback port that nothing listens on right now.
    static quint16 freePort();
    /// The twenty arguments Tarnik passes, for this model and port.
    static QStringList arguments(const QString &model, quint16 port);
    /// An HTTP exchange with a time-out: the status (none on failure) and body.
    struct Answer {
        std::optional<int> status;
        QByteArray body;
    };
    static Answer get(const QString &url, int timeoutMs = 3000);
    static Answer post(const QString &url, const QByteArray &body, int timeoutMs = 3000);

    quint16 port() const { return m_port; }
    QString url() const;
    QString controlPath() const;
    QString logPath() const;
    /// Rewrites the control file the double reads.
    void setControl(const QJsonObject &control) const;
    /// The environment that points a double at this fixture's control file and log.
    QProcessEnvironment environment() const;
    /// Starts the double with these arguments (the twenty by default) and waits
    /// until it has started; the process is owned by the fixture.
    QProcess &start(std::optional<QStringList> args = std::nullopt);
    QProcess &process() { return *m_process; }
    /// Waits (bounded) until the port answers HTTP at all.
    bool waitForPort(int timeoutMs = 5000) const;
    /// The events the double logged so far, of every double sharing the log.
    QList<QJsonObject> events(const QString &kind = QString()) const;

private:
    QTemporaryDir m_dir;
    quint16 m_port;
    std::unique_ptr<QProcess> m_process;
};
