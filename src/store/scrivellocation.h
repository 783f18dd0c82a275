// Where Scrivel sits beside the running Tarnik: in an installed prefix (or package) it
// is a helper program under libexec; in the app directory of a build it sits next to
// tarnik in bin/.
#pragma once

#include <QString>

namespace ScrivelLocation {

// The resource directory is <prefix>/share/tarnik in both layouts.
QString find(const QString &resources);

} // namespace ScrivelLocation
