#pragma once
/// Tells a new press of a global shortcut from the repeats some desktops send while
/// its keys stay down (KDE's global shortcuts repeat the press every few dozen
/// milliseconds after about half a second). A press while the keys are down is a
/// repeat, unless the last press or repeat is long past: then the release was lost,
/// and it counts as a new press rather than leaving the shortcut dead.

#include <QElapsedTimer>

class HeldKey {
public:
    /// Longer than any gap between repeats, shorter than a deliberate second press.
    static constexpr qint64 repeatGapMs = 1000;

    /// True for a new press, false for a repeat.
    bool press()
    {
        const bool repeat = m_down && m_last.isValid() && m_last.elapsed() < repeatGapMs;
        m_down = true;
        m_last.start();
        return !repeat;
    }
    /// True when the keys were down (a release that ends a press).
    bool release()
    {
        const bool wasDown = m_down;
        m_down = false;
        return wasDown;
    }
    void reset() { m_down = false; }

private:
    bool m_down = false;
    QElapsedTimer m_last;
};
