#pragma once
/// Ends a timer the supervisor owns and forgets it. The timer is deleted later,
/// because the call may come from that very timer's own timeout.

#include <QTimer>

inline void dropTimer(QTimer *&timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
}
