#pragma once
/// Carries the server's answer from the HTTP client's thread to Scrivel's main
/// thread: written at most once by the response callback, read once by the main
/// thread after its wait, each time under the lock. `oversized` tells that the
/// answer was cut off unread because it grew past the client's limit.

#include <QMutex>
#include <QString>
#include <optional>

class ResultBox final {
public:
    QMutex lock;
    std::optional<QString> value;
    bool oversized = false;
};
