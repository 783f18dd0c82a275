// The user's vocabulary on its way to the speech engine. The engine reads its
// configuration only when it starts, so a change to what it is given (the speech
// hint or the corrections, and likewise the typing plan) is written into the
// configuration and the engine is restarted, but never under a dictation: a change
// made while one runs waits for its end. A change to anything else in the file (a comment, a broken line) costs
// no restart. While no dictation is ready (stopped, or launching), nothing is done
// here: the next launch writes the configuration, and a launch that ends ready
// checks whether the list changed while it ran.

#include "supervisor/appmodel.h"

#include "catalogue/errors.h"
#include "store/enginelog.h"
#include "store/processvalues.h"
#include "store/vocabularyfile.h"
#include "supervisor/levelmeterport.h"
#include "supervisor/overlayport.h"

VocabularyFile &AppModel::vocabulary()
{
    if (!m_vocabulary) {
        m_vocabulary = new VocabularyFile(vocabularyPath, this);
        connect(m_vocabulary, &VocabularyFile::changed, this, &AppModel::vocabularyChanged);
        // Queued: the end of a dictation is seen inside the overlay update.
        connect(
            this, &AppModel::dictationActiveChanged, this,
            [this](bool active) {
                if (!active)
                    restartForVocabularyIfIdle();
            },
            Qt::QueuedConnection);
    }
    return *m_vocabulary;
}

ManagedConfig::Action AppModel::writeEngineConfig()
{
    const EngineVocabulary::Built &built = vocabulary().built();
    const std::optional<TypingPlan::Plan> typing = planTyping(typingFacts ? typingFacts() : std::nullopt);
    bool leftOut = false;
    bool typingLeftOut = false;
    const ManagedConfig::Action action =
        ManagedConfig::apply(m_values.support, m_log, built, &leftOut, typing, &typingLeftOut);
    m_configVocabulary = ManagedConfig::vocabularyBlock(built);
    m_vocabularyLeftOut = leftOut;
    // A kept file that leaves the plan out: nothing is known of how the engine types.
    m_configTyping = typingLeftOut ? std::nullopt : typing;
    const bool planChanged = m_typingPlan.has_value() != typing.has_value()
                             || (typing && (m_typingPlan->sentence != typing->sentence
                                            || !m_typingPlan->sameConfiguration(*typing)));
    m_typingPlan = typing;
    if (planChanged)
        emit typingChanged();
    return action;
}

bool AppModel::engineConfigOutdated() const
{
    if (m_vocabulary && ManagedConfig::vocabularyBlock(m_vocabulary->built()) != m_configVocabulary)
        return true;
    if (m_typingPlan.has_value() != m_configTyping.has_value())
        return true;
    return m_typingPlan && !m_typingPlan->sameConfiguration(*m_configTyping);
}

void AppModel::vocabularyChanged()
{
    if (!m_ready)
        return;
    if (!engineConfigOutdated())
        return;
    m_vocabularyRestartPending = true;
    restartForVocabularyIfIdle();
}

void AppModel::restartForVocabularyIfIdle()
{
    if (!m_vocabularyRestartPending || !m_ready || m_stopping || m_speechRestarting || m_dictationActive
        || m_holdStartPending || readState() != QLatin1String("idle"))
        return;
    m_vocabularyRestartPending = false;
    [[maybe_unused]] auto task = restartForVocabulary();
}

QCoro::Task<> AppModel::restartForVocabulary()
{
    QPointer<AppModel> self(this);
    const bool wasLeftOut = m_vocabularyLeftOut;
    const bool forVocabulary =
        m_vocabulary && ManagedConfig::vocabularyBlock(m_vocabulary->built()) != m_configVocabulary;
    ManagedConfig::Action action;
    try {
        action = writeEngineConfig();
    } catch (const std::exception &error) {
        // The engine goes on with the configuration it has.
        if (m_log)
            m_log->write(describe(error) + QLatin1Char('\n'));
        setStatus(describe(error) + QStringLiteral(" Your vocabulary changes reach the speech engine once it can be "
                                                   "written; check the folder's permissions and free space."));
        co_return;
    }
    if (action != ManagedConfig::Action::Write) {
        // Kept (edited by the user) or already as it should be: the running engine
        // has what the file says.
        if (wasLeftOut != m_vocabularyLeftOut)
            settleStatus();
        co_return;
    }

    if (m_log)
        m_log->write(forVocabulary
                         ? QStringLiteral("The vocabulary changed; restarting VoxType so it reads the new configuration.\n")
                         : QStringLiteral("The typing plan changed; restarting VoxType so it reads the new "
                                          "configuration.\n"));
    m_speechRestarting = true;
    m_vocabularyRestarting = true;
    m_typingRestarting = !forVocabulary;
    const int generation = m_healGeneration;
    endDictationDisplay();
    setStatus(speechRestartingText());

    // The old daemon must be gone first: both would hold the microphone and write
    // the one state file.
    endEngine();
    co_await endingFinished();
    if (!self || m_healGeneration != generation || !m_ready)
        co_return;
    co_await restartSpeech(generation);
    if (!self || m_healGeneration != generation)
        co_return;
    m_vocabularyRestarting = false;
    // One that could not start, or died while loading, is the health check's to
    // restart, as any engine that stopped.
    if (m_speechRestarting || !engineRunning())
        co_return;
    settleStatus();
    // Changed again while the engine restarted.
    if (engineConfigOutdated())
        m_vocabularyRestartPending = true;
    restartForVocabularyIfIdle();
}
