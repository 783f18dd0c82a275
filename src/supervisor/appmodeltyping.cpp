// How the speech engine types here. The plan follows the session (drivers coming
// and going, the keyboard layout switched) and the user's two settings; a plan that
// asks for another configuration takes the vocabulary's way to the engine: the
// file is rewritten and the engine restarted once no dictation runs.

#include "supervisor/appmodel.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTimer>

namespace {
const QString kClipboardKey = QStringLiteral("typingClipboard");
const QString kPasteKey = QStringLiteral("typingPaste");
} // namespace

std::optional<TypingPlan::Plan> AppModel::planTyping(std::optional<TypingPlan::Facts> facts) const
{
    if (!facts)
        return std::nullopt;
    facts->clipboardFallback = clipboardFallback();
    facts->paste = pasteWords();
    return TypingPlan::plan(*facts);
}

void AppModel::checkTyping()
{
    applyTyping(typingFacts ? typingFacts() : std::nullopt);
}

void AppModel::checkTypingInBackground()
{
    if (m_typingGathering || !typingFacts)
        return;
    if (!m_typingPool) {
        m_typingPool = std::make_unique<QThreadPool>();
        m_typingPool->setMaxThreadCount(1);
    }
    m_typingGathering = true;
    const QPointer<AppModel> self(this);
    m_typingPool->start([self, gather = typingFacts] {
        const std::optional<TypingPlan::Facts> facts = gather();
        // Back on the main thread, and only while the model is still there.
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

void AppModel::applyTyping(const std::optional<TypingPlan::Facts> &facts)
{
    const std::optional<TypingPlan::Plan> plan = planTyping(facts);
    const bool changed = plan.has_value() != m_typingPlan.has_value()
                         || (plan && (plan->sentence != m_typingPlan->sentence
                                      || !plan->sameConfiguration(*m_typingPlan)));
    if (!changed)
        return;
    const bool clipboardBefore = m_typingPlan && m_typingPlan->clipboardOnly();
    m_typingPlan = plan;
    emit typingChanged();
    if (!m_ready)
        return;  // the next launch writes what the plan says
    if (engineConfigOutdated()) {
        m_vocabularyRestartPending = true;
        restartForVocabularyIfIdle();
    } else if (clipboardBefore != (plan && plan->clipboardOnly()) && !m_speechRestarting) {
        settleStatus();
    }
}

void AppModel::watchTyping()
{
    if (m_typingTimer || !typingFacts)
        return;
    m_typingTimer = new QTimer(this);
    m_typingTimer->setInterval(typingInterval);
    connect(m_typingTimer, &QTimer::timeout, this, &AppModel::checkTypingInBackground);
    m_typingTimer->start();
}

bool AppModel::clipboardFallback() const
{
    return m_settings.value(kClipboardKey, true).toBool();
}

void AppModel::setClipboardFallback(bool on)
{
    if (on == clipboardFallback())
        return;
    m_settings.setValue(kClipboardKey, on);
    m_settings.sync();
    checkTyping();
}

bool AppModel::pasteWords() const
{
    return m_settings.value(kPasteKey, false).toBool();
}

void AppModel::setPasteWords(bool on)
{
    if (on == pasteWords())
        return;
    m_settings.setValue(kPasteKey, on);
    m_settings.sync();
    checkTyping();
}

QString AppModel::clipboardNote() const
{
    if (!m_configTyping || !m_configTyping->clipboardOnly())
        return {};
    if (m_configTyping->driverOrder.isEmpty())
        return QStringLiteral("Nothing can type into other windows here and the clipboard fallback is off, so "
                              "dictated words go nowhere: see Typing below.");
    return QStringLiteral("Nothing can type into other windows here, so the words will be on the clipboard: paste "
                          "them with Ctrl+V, or see Typing below.");
}
