#include "platform/enginelookup.h"

#include <QDir>
#include <QFileInfo>

namespace EngineLookup {

bool executableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

FoundEngine find(const QString &name, const QString &variable, const QString &bundled,
                 const QProcessEnvironment &environment)
{
    FoundEngine found;
    found.variable = variable;

    const QString named = environment.value(variable);
    if (!named.isEmpty()) {
        // The user's explicit choice: when it is wrong, say so rather than quietly
        // running some other copy.
        const QString absolute = QDir::current().absoluteFilePath(named);
        if (executableFile(absolute)) {
            found.path = QDir::cleanPath(absolute);
            found.source = FoundEngine::Source::Variable;
        } else {
            found.variableValue = named;
        }
        return found;
    }

    if (executableFile(bundled)) {
        found.path = QDir::cleanPath(bundled);
        found.source = FoundEngine::Source::Bundled;
        return found;
    }

    const QStringList entries = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'));
    for (const QString &entry : entries) {
        if (entry.isEmpty() || QDir::isRelativePath(entry))
            continue;
        const QString candidate = QDir(entry).filePath(name);
        if (executableFile(candidate)) {
            found.path = QDir::cleanPath(candidate);
            found.source = FoundEngine::Source::Path;
            return found;
        }
    }
    return found;
}

} // namespace EngineLookup
