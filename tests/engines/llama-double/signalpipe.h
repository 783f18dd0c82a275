#pragma once
/// Delivers SIGTERM into the Qt event loop through a self-pipe: the handler only
/// writes one byte, the work happens on the main thread.

#include <QObject>

class QSocketNotifier;

class SignalPipe final : public QObject {
    Q_OBJECT
public:
    explicit SignalPipe(QObject *parent = nullptr);

signals:
    void terminate();

private:
    void drain();
    QSocketNotifier *m_notifier = nullptr;
};
