// The user's choices the supervisor applies: the cleanup model and the dictation
// shortcut, and the one-line summary of the served model.

#include "supervisor/appmodel.h"

#include "catalogue/memorybudget.h"
#include "store/modelstore.h"
#include "store/processvalues.h"

#include <QSettings>

QString AppModel::modelLine() const
{
    const std::optional<Selection> selection = currentSelection(m_values.spec, m_values.hardware, m_choice);
    if (!selection)
        return QStringLiteral("Too little memory for a cleanup model");
    return selection->serving.label + QStringLiteral(" model");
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

    const std::optional<Selection> selection = currentSelection(m_values.spec, m_values.hardware, m_choice);
    ModelStore &models = *m_values.models;
    if (!selection || selection->serving.name == models.tier.name) {
        // The served model stays; only the check mark moves.
        emit choiceChanged();
        return;
    }
    models.tier = selection->serving;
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
        setStatus(shortcut.name() + QStringLiteral(" is taken by another app. The shortcut is still ") +
                  m_shortcut.name() + QLatin1Char('.'));
        // The registration dropped the old hotkey first; put it back.
        if (registerShortcut)
            registerShortcut(m_shortcut);
        return;
    }
    m_shortcut = shortcut;
    m_shortcut.save(m_settings);
    emit shortcutChanged();
    if (m_ready)
        setStatus(QStringLiteral("Ready · ") + m_shortcut.name() + QStringLiteral(" to dictate"));
}

void AppModel::shortcutRefusedAtStart()
{
    setStatus(m_shortcut.name() + QStringLiteral(" is taken by another app. Change the shortcut below."));
}
