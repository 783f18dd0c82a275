#pragma once
/// Waiting for something another process does, with this process's event loop running.

#include <QDeadlineTimer>
#include <QTest>

/// Waits until `check` holds, at most `milliseconds`; whether it held.
template <typename Check>
bool waitFor(Check check, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}
