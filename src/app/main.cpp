// Tarnik's entry point: the process-wide values, then exactly one mode.

#include "app/processvalues.h"
#include "catalogue/errors.h"
#include "catalogue/memorybudget.h"
#include "catalogue/tierchoice.h"
#include "store/preparemodels.h"

#include <QCoreApplication>
#include <QSettings>
#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QSettings defaults(QStringLiteral("Tarnik"), QStringLiteral("Tarnik"));
    ProcessValues values;
    try {
        values = ProcessValues::establish(environment, ProcessValues::executableDirectory(), defaults);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tarnik: cannot start: %s\n", describe(error).toLocal8Bit().constData());
        return 2;
    }

    if (arguments.contains(QStringLiteral("--prepare-models"))) {
        QCoreApplication app(argc, argv);
        return prepareModelsHeadless(values);
    }
    if (arguments.contains(QStringLiteral("--hardware"))) {
        const QString report = MemoryBudget::report(values.spec, values.hardware,
                                                    TierChoice::load(environment, defaults),
                                                    Hardware::availableBytes());
        std::fputs((report + QLatin1Char('\n')).toUtf8().constData(), stdout);
        return 0;
    }

    std::fputs("tarnik: the tray application is not built yet; use --hardware or --prepare-models.\n", stderr);
    return 1;
}
