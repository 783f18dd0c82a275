#pragma once
/// Orders release versions the way people read them: numbers compare as numbers
/// (1.10 is newer than 1.9), missing trailing zeros do not count (1.2 is 1.2.0),
/// and a letter part after the common prefix marks a pre-release (1.2b1 comes
/// before 1.2). No I/O.

#include <QString>

namespace VersionCompare {

/// Negative when a is older than b, zero when they name the same release,
/// positive when a is newer.
int compare(const QString &a, const QString &b);

} // namespace VersionCompare
