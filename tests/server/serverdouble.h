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
#include <sys/types.h>
#include <memory>
#include <optional>

class ServerDouble final {
public:
    explicit ServerDouble(quint16 port = freePort());
    ~ServerDouble();

    /// The double's executable.
    static QString binary();
    /// A loopback port that nothing listens on right now.
    static quint16 freePort();
    /// The twenty arguments Tarnik passes, for this model and port (and the key
    /// file's two when one is named).
    static QStringList arguments(const QString &model, quint16 port, const QString &keyFile = QString());
    /// An HTTP exchange with a time-out: the status (none on failure) and body.
    struct Answer {
        std::optional<int> status;
        QByteArray body;
    };
    static Answer get(const QString &url, int timeoutMs = 3000);
    static Answer post(const QString &url, const QByteArray &body, int timeoutMs = 3000);
    /// Any exchange, with these extra headers (an empty body sends none).
    static Answer send(const QByteArray &method, const QString &url,
                       const QList<std::pair<QByteArray, QByteArray>> &headers, const QByteArray &body = {},
                       int timeoutMs = 3000);
    /// "Bearer " and the key, as the Authorization header carries it.
    static std::pair<QByteArray, QByteArray> bearer(const QByteArray &key);

    quint16 port() const { return m_port; }
    QString url() const;
    /// Runs another executable than the double (a copy elsewhere or under another name).
    void setProgram(const QString &program) { m_program = program; }
    QString controlPath() const;
    QString logPath() const;
    /// A key file in the fixture's directory, for doubles started with it.
    QString keyPath() const;
    void writeKey(const QByteArray &key) const;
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

    /// Remembers a process a test started, directly or through the code under test,
    /// by a handle that stays bound to it; every tracked process must be gone at the
    /// end of the suite.
    static void track(pid_t pid);
    /// Waits (bounded) until every tracked process has ended; kills and names those
    /// that have not, so that a failing suite leaves nothing behind either.
    static QList<pid_t> survivors(int timeoutMs = 10000);

private:
    QString m_program = binary();
    QTemporaryDir m_dir;
    quint16 m_port;
    std::unique_ptr<QProcess> m_process;
};
