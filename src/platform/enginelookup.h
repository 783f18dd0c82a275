#pragma once
/// Finds an outside engine's executable: the path in its environment variable, else
/// the copy bundled in the app directory, else the first one on PATH. Only looks at
/// files; starts nothing. A relative or empty PATH entry (the working directory) is
/// never searched.

#include "platform/foundengine.h"

#include <QProcessEnvironment>
#include <QString>

namespace EngineLookup {

/// `name` is the program's file name on PATH; `bundled` the full path of the
/// app directory's copy. A variable set to an empty text counts as unset.
FoundEngine find(const QString &name, const QString &variable, const QString &bundled,
                 const QProcessEnvironment &environment);

/// A regular file (links followed) that this user may execute.
bool executableFile(const QString &path);

} // namespace EngineLookup
