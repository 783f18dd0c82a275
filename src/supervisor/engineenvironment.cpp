#include "supervisor/engineenvironment.h"

#include "catalogue/cleanuppace.h"
#include "store/modelstore.h"
#include "store/processvalues.h"

QProcessEnvironment engineEnvironment(const ProcessValues &values, const QString &recentPath,
                                      const QString &vocabularyPath, const std::optional<CleanupSpeed> &servedSpeed)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), values.runtime);
    environment.insert(QStringLiteral("RUST_LOG"), QStringLiteral("warn"));
    environment.insert(QStringLiteral("TARNIK_LLAMA"), values.endpoint);
    // Where Scrivel finds the key the completion server asks of every request.
    environment.insert(QStringLiteral("TARNIK_LLAMA_KEY_FILE"), values.models->keyFilePath());
    environment.insert(QStringLiteral("TARNIK_PROMPT"),
                       values.models->resources + QLatin1Char('/') + values.models->tier.cleanup.prompt);
    // Where Scrivel keeps the last dictations. Given even while keeping is off: the
    // mark beside the file says so, and can change without restarting the engine.
    if (!recentPath.isEmpty())
        environment.insert(QStringLiteral("TARNIK_RECENT"), recentPath);
    else
        environment.remove(QStringLiteral("TARNIK_RECENT"));
    // Scrivel reads the vocabulary itself, to spell the listed words in its cleanup.
    if (!vocabularyPath.isEmpty())
        environment.insert(QStringLiteral("TARNIK_VOCABULARY"), vocabularyPath);
    else
        environment.remove(QStringLiteral("TARNIK_VOCABULARY"));
    // Scrivel's wait for each answer follows the served model's speed: measured by
    // this run, else estimated for this machine.
    const std::optional<CleanupSpeed> speed =
        servedSpeed ? servedSpeed : CleanupPace::tierSpeed(values.models->tier, values.hardware);
    if (speed)
        environment.insert(QStringLiteral("TARNIK_CLEANUP_SPEED"),
                           QString::number(speed->generation, 'f', 1) + QLatin1Char(' ')
                               + QString::number(speed->prompt, 'f', 1));
    else
        environment.remove(QStringLiteral("TARNIK_CLEANUP_SPEED"));
    return environment;
}
