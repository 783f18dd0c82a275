#include "shell/lastdictation.h"

#include "supervisor/recentdictations.h"

#include <cstdio>

int printLastDictation(const QString &path, bool keeping)
{
    const QList<RecentDictations::Entry> entries = RecentDictations::read(path);
    if (entries.isEmpty()) {
        const QString sentence =
            keeping ? QStringLiteral("No dictation has been kept since you logged in. Dictate something with Tarnik "
                                     "first, then run tarnik --last again.")
                    : QStringLiteral("Tarnik does not keep recent dictations. Turn on \"Keep Recent Dictations\" "
                                     "in Tarnik's tray menu, then dictate again.");
        std::fprintf(stderr, "%s\n", sentence.toLocal8Bit().constData());
        return 1;
    }
    std::fputs((entries.constFirst().text + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
    return 0;
}
