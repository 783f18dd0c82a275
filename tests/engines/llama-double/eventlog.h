#pragma once
/// The double's record for tests: one JSON object per line, appended to the file
/// named by LLAMA_DOUBLE_LOG and flushed at once, so several doubles may share it.

#include <QJsonObject>

namespace EventLog {
/// Appends the event as one line; does nothing without LLAMA_DOUBLE_LOG.
void write(const QJsonObject &event);
}
