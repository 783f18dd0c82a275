#include "supervisor/engineconfig.h"

#include "catalogue/errors.h"
#include "store/enginelog.h"
#include "store/processvalues.h"
#include "store/vocabularyfile.h"
#include "supervisor/speechengine.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QTimer>

namespace {
const QString kClipboardKey = QStringLiteral("typingClipboard");
const QString kPasteKey = QStringLiteral("typingPaste");
} // namespace

EngineConfig::EngineConfig(ProcessValues &values, QSettings &settings, SpeechEngine &speech,
                           const QString &vocabularyPath,
                           const std::function<std::optional<TypingPlan::Facts>()> &typingFacts, QObject *parent)
    : QObject(parent),
      m_values(values),
      m_settings(settings),
      m_speech(speech),
      m_vocabularyPath(vocabularyPath),
      m_typingFacts(typingFacts)
{
    // Queued: the end of a dictation is seen inside the reading of the state.
    connect(
        &m_speech, &SpeechEngine::dictationActiveChanged, this,
        [this](bool active) {
            if (!active)
                restartIfIdle();
        },
        Qt::QueuedConnection);
}

EngineConfig::~EngineConfig() = default;

void EngineConfig::setReady(bool ready)
{
    m_ready = ready;
    if (!ready)
        m_restartPending = false;
}

// ---- The vocabulary ---------------------------------------------------------------------------

VocabularyFile &EngineConfig::vocabulary()
{
    if (!m_vocabulary) {
        m_vocabulary = new VocabularyFile(m_vocabularyPath, this);
        // A change to anything but what the engine is given (a comment, a broken line)
        // costs no restart.
        connect(m_vocabulary, &VocabularyFile::changed, this, [this] {
            if (m_ready)
                restartIfOutdated();
        });
    }
    return *m_vocabulary;
}

QString EngineConfig::vocabularyFilePath() const
{
    return m_vocabulary ? m_vocabulary->path() : m_vocabularyPath;
}

// ---- The file and the restarts ------------------------------------------------------------------

ManagedConfig::Action EngineConfig::write()
{
    const EngineVocabulary::Built &built = vocabulary().built();
    const std::optional<TypingPlan::Plan> typing = planTyping(m_typingFacts ? m_typingFacts() : std::nullopt);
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

bool EngineConfig::outdated() const
{
    if (m_vocabulary && ManagedConfig::vocabularyBlock(m_vocabulary->built()) != m_configVocabulary)
        return true;
    if (m_typingPlan.has_value() != m_configTyping.has_value())
        return true;
    return m_typingPlan && !m_typingPlan->sameConfiguration(*m_configTyping);
}

void EngineConfig::restartIfOutdated()
{
    if (!outdated())
        return;
    m_restartPending = true;
    restartIfIdle();
}

void EngineConfig::restartIfIdle()
{
    if (!m_restartPending || !m_ready || (stopping && stopping()) || m_speech.restarting()
        || m_speech.dictationActive() || m_speech.holdStartPending() || m_speech.readState() != QLatin1String("idle"))
        return;
    m_restartPending = false;
    [[maybe_unused]] auto task = restart();
}

QCoro::Task<> EngineConfig::restart()
{
    QPointer<EngineConfig> self(this);
    const bool wasLeftOut = m_vocabularyLeftOut;
    const bool forVocabulary =
        m_vocabulary && ManagedConfig::vocabularyBlock(m_vocabulary->built()) != m_configVocabulary;
    ManagedConfig::Action action;
    try {
        action = write();
    } catch (const std::exception &error) {
        // The engine goes on with the configuration it has.
        if (m_log)
            m_log->write(describe(error) + QLatin1Char('\n'));
        emit writeFailed(describe(error) + QStringLiteral(" Your vocabulary changes reach the speech engine once it "
                                                          "can be written; check the folder's permissions and free "
                                                          "space."));
        co_return;
    }
    if (action != ManagedConfig::Action::Write) {
        // Kept (edited by the user) or already as it should be: the running engine
        // has what the file says.
        if (wasLeftOut != m_vocabularyLeftOut)
            emit changed();
        co_return;
    }

    if (m_log)
        m_log->write(forVocabulary
                         ? QStringLiteral("The vocabulary changed; restarting VoxType so it reads the new configuration.\n")
                         : QStringLiteral("The typing plan changed; restarting VoxType so it reads the new "
                                          "configuration.\n"));
    const bool back = co_await m_speech.restartForConfig(forVocabulary ? StatusFacts::SpeechRestart::Vocabulary
                                                                       : StatusFacts::SpeechRestart::Typing);
    if (!self || !back)
        co_return;
    // Changed again while the engine restarted.
    if (outdated())
        m_restartPending = true;
    restartIfIdle();
}

// ---- Typing ------------------------------------------------------------------------------------------

std::optional<TypingPlan::Plan> EngineConfig::planTyping(std::optional<TypingPlan::Facts> facts) const
{
    if (!facts)
        return std::nullopt;
    facts->clipboardFallback = clipboardFallback();
    facts->paste = pasteWords();
    return TypingPlan::plan(*facts);
}

void EngineConfig::checkTyping()
{
    applyTyping(m_typingFacts ? m_typingFacts() : std::nullopt);
}

void EngineConfig::checkTypingInBackground()
{
    if (m_typingGathering || !m_typingFacts)
        return;
    if (!m_typingPool) {
        m_typingPool = std::make_unique<QThreadPool>();
        m_typingPool->setMaxThreadCount(1);
    }
    m_typingGathering = true;
    const QPointer<EngineConfig> self(this);
    m_typingPool->start([self, gather = m_typingFacts] {
        const std::optional<TypingPlan::Facts> facts = gather();
        // Back on the main thread, and only while this object is still there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, facts] {
                if (!self)
                    return;
                self->m_typingGathering = false;
                self->applyTyping(facts);
            },
            Qt::QueuedConnection);
    });
}

void EngineConfig::applyTyping(const std::optional<TypingPlan::Facts> &facts)
{
    const std::optional<TypingPlan::Plan> plan = planTyping(facts);
    const bool changedPlan = plan.has_value() != m_typingPlan.has_value()
                             || (plan && (plan->sentence != m_typingPlan->sentence
                                          || !plan->sameConfiguration(*m_typingPlan)));
    if (!changedPlan)
        return;
    m_typingPlan = plan;
    emit typingChanged();
    if (!m_ready)
        return;  // the next launch writes what the plan says
    restartIfOutdated();
}

void EngineConfig::watchTyping()
{
    if (m_typingTimer || !m_typingFacts)
        return;
    m_typingTimer = new QTimer(this);
    m_typingTimer->setInterval(typingInterval);
    connect(m_typingTimer, &QTimer::timeout, this, &EngineConfig::checkTypingInBackground);
    m_typingTimer->start();
}

void EngineConfig::endTypingWatch()
{
    delete m_typingTimer;
    m_typingTimer = nullptr;
}

bool EngineConfig::clipboardFallback() const
{
    return m_settings.value(kClipboardKey, true).toBool();
}

void EngineConfig::setClipboardFallback(bool on)
{
    if (on == clipboardFallback())
        return;
    m_settings.setValue(kClipboardKey, on);
    m_settings.sync();
    checkTyping();
}

bool EngineConfig::pasteWords() const
{
    return m_settings.value(kPasteKey, false).toBool();
}

void EngineConfig::setPasteWords(bool on)
{
    if (on == pasteWords())
        return;
    m_settings.setValue(kPasteKey, on);
    m_settings.sync();
    checkTyping();
}

StatusFacts::Typing EngineConfig::typingFact() const
{
    if (!m_configTyping || !m_configTyping->clipboardOnly())
        return StatusFacts::Typing::Types;
    return m_configTyping->driverOrder.isEmpty() ? StatusFacts::Typing::Nowhere : StatusFacts::Typing::ClipboardOnly;
}
