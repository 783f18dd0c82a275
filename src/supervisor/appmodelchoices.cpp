// The user's choices the supervisor applies: the cleanup model, the dictation
// shortcut and how it works, keeping the last dictations, line breaks and typing;
// and the one-line summary of the served model.

#include "supervisor/appmodel.h"

#include "catalogue/memorybudget.h"
#include "store/modelstore.h"
#include "store/processvalues.h"
#include "supervisor/completionengine.h"
#include "supervisor/engineconfig.h"
#include "supervisor/recentdictations.h"
#include "supervisor/runtimefiles.h"

#include <QSettings>

QString AppModel::modelLine() const
{
    const std::optional<Selection> selection = currentSelection(m_values.spec, m_values.hardware, m_choice, m_values.budgetSeconds);
    if (!selection)
        return QStringLiteral("Too little memory for a cleanup model");
    const QString line = selection->serving.label + QStringLiteral(" model");
    // The measured speed belongs to the model served now, which a new choice replaces
    // only at the next start.
    const std::optional<CleanupSpeed> &speed = m_server->servedSpeed();
    if (!speed || selection->serving.name != m_values.models->tier.name)
        return line;
    return line + QStringLiteral(", ")
        + CleanupPace::waitText(CleanupPace::waitSeconds(*speed, CleanupPace::budgetWords))
        + QStringLiteral(" for a ") + QString::number(CleanupPace::budgetWords) + QStringLiteral("-word dictation");
}

void AppModel::choose(const std::optional<QString> &name)
{
    if (name == m_choice)
        return;
    m_choice = name;
    if (name)
        m_settings.setValue(QStringLiteral("cleanupTier"), *name);
    else
        m_settings.remove(QStringLiteral("cleanupTier"));

    const std::optional<Selection> selection = currentSelection(m_values.spec, m_values.hardware, m_choice, m_values.budgetSeconds);
    ModelStore &models = *m_values.models;
    if (!selection || selection->serving.name == models.tier.name) {
        // The served model stays; only the check mark moves.
        emit choiceChanged();
        return;
    }
    models.tier = selection->serving;
    // The measured speed was the old model's.
    m_server->forgetSpeed();
    // After the tier, so views that redraw on it show the new model and download size.
    emit choiceChanged();

    if (m_ready) {
        stop();
        start();
    } else if (m_busy) {
        // The running launch starts again with the new tier once it has ended.
        restartPending = true;
        stop();
    }
}

void AppModel::setShortcut(const Shortcut &shortcut)
{
    if (registerShortcut && !registerShortcut(shortcut)) {
        const QString refused = refusalUnconfirmed && refusalUnconfirmed()
                                    ? QStringLiteral("The desktop did not confirm ") + shortcut.name() + QLatin1Char('.')
                                    : shortcut.name() + QStringLiteral(" is taken by another app.");
        showNotice(refused + QStringLiteral(" The shortcut is still ") + m_shortcut.name() + QLatin1Char('.'));
        // The registration dropped the old hotkey first; put it back. (Where the
        // desktop confirms each binding, it may ask about this one again.)
        if (registerShortcut && !registerShortcut(m_shortcut))
            showNotice(refused + QLatin1Char(' ') + m_shortcut.name() +
                       QStringLiteral(" could not be registered again either, so no shortcut works now. "
                                      "Choose one below."));
        return;
    }
    m_shortcut = shortcut;
    m_shortcut.save(m_settings);
    emit shortcutChanged();
    if (m_startShortcut == StatusFacts::StartShortcut::Taken
        || m_startShortcut == StatusFacts::StartShortcut::Unconfirmed)
        m_startShortcut = StatusFacts::StartShortcut::Registered;
    refreshStatus();
}

void AppModel::shortcutRefusedAtStart()
{
    m_startShortcut = refusalUnconfirmed && refusalUnconfirmed() ? StatusFacts::StartShortcut::Unconfirmed
                                                                 : StatusFacts::StartShortcut::Taken;
    refreshStatus();
}

void AppModel::noGlobalShortcutAtStart()
{
    m_startShortcut = StatusFacts::StartShortcut::NoGlobal;
    refreshStatus();
}

void AppModel::setDesktopKeys(const QString &keys)
{
    if (keys == m_desktopKeys)
        return;
    m_desktopKeys = keys;
    emit desktopKeysChanged();
    refreshStatus();
}

void AppModel::setShortcutMode(const QString &mode)
{
    const QString stored = mode == QLatin1String("hold") ? QStringLiteral("hold") : QStringLiteral("toggle");
    if (stored == m_shortcutMode)
        return;
    m_shortcutMode = stored;
    m_settings.setValue(QStringLiteral("shortcutMode"), stored);
    m_settings.sync();
    emit shortcutModeChanged();
}

bool AppModel::keepRecent() const
{
    return m_settings.value(QStringLiteral("keepRecent"), true).toBool();
}

void AppModel::setKeepRecent(bool keep)
{
    if (keep == keepRecent())
        return;
    m_settings.setValue(QStringLiteral("keepRecent"), keep);
    m_settings.sync();
    RecentDictations::setKeeping(recentPath, keep);
    emit keepRecentChanged();
}

bool AppModel::lineBreaks() const
{
    return m_settings.value(QStringLiteral("lineBreaks"), true).toBool();
}

void AppModel::setLineBreaks(bool on)
{
    if (on == lineBreaks())
        return;
    m_settings.setValue(QStringLiteral("lineBreaks"), on);
    m_settings.sync();
    markLineBreaks();
    emit lineBreaksChanged();
}

// Scrivel runs once per dictation and looks for the mark each time, so a change
// reaches the next dictation without restarting the engine, never one half-way.
// Before the first launch the runtime directory may not exist yet; the launch
// places the mark again.
void AppModel::markLineBreaks() const
{
    const QString mark = m_values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::lineBreaksOff);
    if (lineBreaks())
        RuntimeFiles::removeQuietly(mark);
    else
        RuntimeFiles::writeQuietly(mark, QByteArray());
}

// ---- Typing: the engine configuration's two settings ------------------------------------------

void AppModel::checkTyping()
{
    m_config->checkTyping();
}

bool AppModel::clipboardFallback() const
{
    return m_config->clipboardFallback();
}

void AppModel::setClipboardFallback(bool on)
{
    m_config->setClipboardFallback(on);
}

bool AppModel::pasteWords() const
{
    return m_config->pasteWords();
}

void AppModel::setPasteWords(bool on)
{
    m_config->setPasteWords(on);
}

VocabularyFile &AppModel::vocabulary()
{
    return m_config->vocabulary();
}
