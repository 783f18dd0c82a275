#include "store/scrivellocation.h"

#include <QDir>
#include <QFileInfo>

#ifndef TARNIK_SCRIVEL_FROM_RESOURCES
#error "TARNIK_SCRIVEL_FROM_RESOURCES is set by the build"
#endif

namespace ScrivelLocation {

QString find(const QString &resources)
{
    // The installed helper comes first: a prefix's bin/ may hold another program
    // that happens to be called scrivel.
    const QString installed = QDir::cleanPath(resources + QStringLiteral("/" TARNIK_SCRIVEL_FROM_RESOURCES));
    if (QFileInfo(installed).isExecutable())
        return installed;
    return QDir::cleanPath(resources + QStringLiteral("/../../bin/scrivel"));
}

} // namespace ScrivelLocation
