#pragma once
/// Brings SIGTERM and SIGINT into the Qt event loop through a self-pipe: the
/// handler writes one byte, the daemon reacts on its main thread.

#include <QObject>

class QSocketNotifier;

class TermSignal final : public QObject {
    Q_OBJECT
public:
    explicit TermSignal(QObject *parent = nullptr);

signals:
    void received(int number);

private:
    QSocketNotifier *m_notifier = nullptr;
};
