#pragma once
/// Ends a timer the supervisor owns and forgets it. The timer is deleted later,
/// because the call may come from that very timer's own timeout.

#include <QTimer>
#include <chrono>

inline void dropTimer(QTimer *&timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
}

/// Replaces `timer` by a single-shot timer of `owner` that forgets itself and then
/// calls `due` once `delay` has passed.
template <typename Due>
void armOnce(QObject *owner, QTimer *&timer, std::chrono::milliseconds delay, Due due)
{
    dropTimer(timer);
    timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, owner, [&timer, due] {
        dropTimer(timer);
        due();
    });
    timer->start(delay);
}
