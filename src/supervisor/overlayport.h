#pragma once
/// What the supervisor needs of the floating status panel and its level bars. The
/// real panel is a widget in the GUI library; headless tests plug in a fake.

#include "shortcut/shortcut.h"

#include <QString>
#include <optional>

class OverlayPort {
public:
    virtual ~OverlayPort() = default;
    /// Replaces the line, lays the panel out, places it on the screen under the
    /// pointer and brings it to the front without taking the focus.
    virtual void show(const QString &prefix, const std::optional<Shortcut> &keys, const QString &suffix) = 0;
    /// Sizes the panel for the meter's visibility; called after every change of it.
    virtual void layout() = 0;
    /// Takes the panel off the screen.
    virtual void orderOut() = 0;

    virtual bool meterVisible() const = 0;
    virtual void setMeterVisible(bool visible) = 0;
    /// Replaces the meter's history by the same number of zeros and redraws.
    virtual void clearMeterHistory() = 0;
    /// Drops the oldest level, appends this one and redraws.
    virtual void pushLevel(float level) = 0;
};
