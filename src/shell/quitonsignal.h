#pragma once
/// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the application loop, so
/// that a session logout or `kill <pid>` still takes the engines down the way the
/// menu's "Quit Tarnik" does. One per process; create after the application object.

#include <QObject>

class QSocketNotifier;

class QuitOnSignal final : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject *parent = nullptr);
    ~QuitOnSignal() override;

    /// False when the signals could not be caught (they then end the process as usual).
    bool isActive() const { return m_notifier != nullptr; }

private:
    void takeSignal();

    int m_fds[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};
