#pragma once
/// The double's record for tests: one JSON object per line appended to the file
/// named by VOXTYPE_DOUBLE_LOG (the command line and environment each run received,
/// signals, toggles, post-process results). Nothing when the variable is unset.

#include <QJsonObject>

namespace DoubleLog {
void write(const QJsonObject &event);
}
