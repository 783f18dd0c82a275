#include "supervisor/launch.h"

#include "store/enginelog.h"
#include "store/modelstore.h"
#include "store/processvalues.h"
#include "store/scrivellocation.h"
#include "supervisor/completionengine.h"
#include "supervisor/endingprocesses.h"
#include "supervisor/engineconfig.h"
#include "supervisor/launchproblem.h"
#include "supervisor/runtimefiles.h"
#include "supervisor/speechengine.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcessEnvironment>

namespace {

QString runtimePath(const ProcessValues &values, const char *name)
{
    return values.runtime + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

Launch::Launch(Parts parts, QObject *parent) : QObject(parent), m_parts(parts) {}

QCoro::Task<bool> Launch::run()
{
    QPointer<Launch> self(this);
    ProcessValues &values = m_parts.values;
    ModelStore &models = *values.models;

    onStep(StatusFacts::Step::Preparing);
    RuntimeFiles::makePrivateDirectories(runtimePath(values, RuntimeFiles::stateDirectory));
    RuntimeFiles::makePrivate(values.support);
    const std::shared_ptr<EngineLog> log =
        EngineLog::create(values.support + QLatin1Char('/') + QLatin1String(RuntimeFiles::engineLog));
    onLog(log);
    log->write(budgetReport() + QLatin1Char('\n'));

    // Looked up afresh, so an engine installed since the last Start is found; the
    // rest of this launch, the toggle and the server checks use this result.
    values.engines = Engines::find(QProcessEnvironment::systemEnvironment(), values.resources);
    const QString engineLines = co_await values.engines.report();
    if (!self)
        co_return false;
    log->write(engineLines + QLatin1Char('\n'));
    if (const std::optional<QString> missing = values.engines.missingText())
        throw LaunchProblem(*missing);

    models.checkDiskSpace();
    const ModelStore::Report onProgress = [self](const QString &text, std::optional<double> fraction) {
        // The store may call from its download task; this is touched on the main thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, text, fraction] {
                // A report that arrives after its fetch has ended must not bring progress back.
                if (self && self->m_fetching)
                    self->onFetch(text, fraction);
            },
            Qt::AutoConnection);
    };
    if (!models.whisperReady()) {
        m_fetching = true;
        co_await models.fetchWhisper(onProgress);
        if (!self)
            co_return false;
    }
    if (!models.cleanupReady()) {
        m_fetching = true;
        co_await models.fetchCleanup(onProgress);
        if (!self)
            co_return false;
    }
    m_fetching = false;

    onStep(StatusFacts::Step::LoadingCleanup);
    // A marker left by a crashed run must not keep cleanup off after a restart.
    RuntimeFiles::removeQuietly(runtimePath(values, RuntimeFiles::cleanupPaused));
    co_await m_parts.ending.finished(m_parts.timing.endingChecks, m_parts.timing.endingPause);
    if (!self)
        co_return false;
    const bool loaded = co_await m_parts.server.load();
    if (!self || !loaded)
        co_return false;

    RuntimeFiles::replaceLink(values.support + QLatin1Char('/') + QLatin1String(RuntimeFiles::scrivelLink),
                              ScrivelLocation::find(values.resources));
    m_parts.config.write();

    RuntimeFiles::removeQuietly(runtimePath(values, RuntimeFiles::cleanupState));
    RuntimeFiles::removeQuietly(runtimePath(values, RuntimeFiles::stateFile));
    RuntimeFiles::removeQuietly(runtimePath(values, RuntimeFiles::dictationCancelled));
    placeMarks();

    m_parts.speech.startDaemon();
    onStep(StatusFacts::Step::LoadingSpeech);
    // Named, not a temporary of the awaited call: the compiler's coroutines have
    // destroyed such temporaries twice.
    const std::function<bool()> wanted = [self] { return bool(self); };
    const SpeechEngine::Loading loading = co_await m_parts.speech.untilIdle(wanted);
    switch (loading) {
    case SpeechEngine::Loading::Idle:
        break;
    case SpeechEngine::Loading::Abandoned:
        co_return false;
    case SpeechEngine::Loading::Exited:
        throw LaunchProblem(QStringLiteral("VoxType exited. Check engine.log and the helper's permissions."));
    case SpeechEngine::Loading::TooSlow:
        throw LaunchProblem(QStringLiteral("The speech model did not become ready within three minutes."));
    }
    co_return self != nullptr;
}
