#include "supervisor/statusline.h"

namespace {

using Facts = StatusFacts;

QString shortcutAtStart(const Facts &facts)
{
    switch (facts.startShortcut) {
    case Facts::StartShortcut::Taken:
        return facts.shortcutName + QStringLiteral(" is taken by another app. Change the shortcut below.");
    case Facts::StartShortcut::Unconfirmed:
        return QStringLiteral("The desktop did not confirm ") + facts.shortcutName
               + QStringLiteral(" as Tarnik's shortcut, so it does not work yet. Choose the shortcut below to be "
                                "asked again.");
    case Facts::StartShortcut::NoGlobal:
        return StatusLine::noGlobalShortcutText(facts.toggleCommand);
    case Facts::StartShortcut::Registered:
        break;
    }
    return QStringLiteral("Welcome");
}

QString launchStep(const Facts &facts)
{
    switch (facts.step) {
    case Facts::Step::Preparing:
        return QStringLiteral("Preparing local models…");
    case Facts::Step::Fetching:
        return facts.fetchText;
    case Facts::Step::LoadingCleanup:
        return QStringLiteral("Loading the ") + facts.modelLabel + QStringLiteral(" model…");
    case Facts::Step::LoadingSpeech:
        return QStringLiteral("Loading the speech model…");
    }
    return {};
}

std::optional<QString> speechRestart(Facts::SpeechRestart restart)
{
    switch (restart) {
    case Facts::SpeechRestart::None:
        return std::nullopt;
    case Facts::SpeechRestart::Crashed:
        return QStringLiteral(
            "The speech engine stopped; Tarnik is restarting it, and dictation is back in a few seconds.");
    case Facts::SpeechRestart::CrashedMidDictation:
        return QStringLiteral("The speech engine stopped during a dictation, which was lost; Tarnik is restarting "
                              "it, so dictate that again in a few seconds.");
    case Facts::SpeechRestart::Vocabulary:
        return QStringLiteral("Tarnik is restarting the speech engine so that it uses your changed vocabulary; "
                              "dictation is back in a few seconds.");
    case Facts::SpeechRestart::Typing:
        return QStringLiteral("Tarnik is restarting the speech engine so that it types the way the setup window "
                              "shows; dictation is back in a few seconds.");
    }
    return std::nullopt;
}

std::optional<QString> memory(const Facts &facts)
{
    switch (facts.memory) {
    case Facts::Memory::Normal:
        return std::nullopt;
    case Facts::Memory::Warning:
        return QStringLiteral("Your computer is low on memory. Cleanup continues while you dictate; after three "
                              "minutes without dictation Tarnik unloads its cleanup model to free memory.");
    case Facts::Memory::Unloaded:
        return QStringLiteral("Your computer is low on memory, so Tarnik unloaded its cleanup model. Dictation "
                              "still works but types your words as heard until memory frees up.");
    case Facts::Memory::Reloading:
        return QStringLiteral("Memory freed up. Reloading the ") + facts.modelLabel + QStringLiteral(" model…");
    }
    return std::nullopt;
}

QString whileReady(const Facts &facts)
{
    if (const std::optional<QString> restarting = speechRestart(facts.speechRestart))
        return *restarting;
    if (facts.serverRestarting)
        return QStringLiteral("The cleanup engine stopped; Tarnik is restarting it, and until then dictation types "
                              "your words as heard.");
    if (const std::optional<QString> low = memory(facts))
        return *low;
    return StatusLine::readyLine(facts);
}

} // namespace

StatusLine StatusLine::compute(const StatusFacts &facts)
{
    StatusLine line;
    line.busy = facts.phase == Facts::Phase::Launching;
    line.ready = facts.phase == Facts::Phase::Ready;
    line.failed = facts.phase == Facts::Phase::Failed;
    switch (facts.phase) {
    case Facts::Phase::Welcome:
        line.text = shortcutAtStart(facts);
        break;
    case Facts::Phase::NeedsPermissions:
        line.text = QStringLiteral("Allow Microphone and Typing; Start becomes available once both are granted.");
        break;
    case Facts::Phase::PermissionsGranted:
        line.text = QStringLiteral("Permissions granted. Click Start.");
        break;
    case Facts::Phase::Launching:
        line.text = launchStep(facts);
        break;
    case Facts::Phase::Ready:
        line.text = whileReady(facts);
        break;
    case Facts::Phase::Stopped:
        break;
    case Facts::Phase::Cancelled:
        line.text = QStringLiteral("Download cancelled. Click Start to resume.");
        break;
    case Facts::Phase::Failed:
        line.text = facts.failure;
        break;
    }
    if (!facts.notice.isEmpty())
        line.text = facts.notice;
    return line;
}

QString StatusLine::readyLine(const StatusFacts &facts)
{
    QString ready = QStringLiteral("Ready · ") + facts.shortcutName + QStringLiteral(" to dictate");
    if (!facts.toggleCommand.isEmpty())
        ready = facts.desktopKeys.isEmpty()
                    ? QStringLiteral("Ready · your desktop's key for tarnik --toggle to dictate")
                    : QStringLiteral("Ready · ") + facts.desktopKeys + QStringLiteral(" to dictate");
    // Not "Ready" alone when the words would only reach the clipboard.
    QString note;
    if (facts.typing == Facts::Typing::Nowhere)
        note = QStringLiteral("Nothing can type into other windows here and the clipboard fallback is off, so "
                              "dictated words go nowhere: see Typing below.");
    else if (facts.typing == Facts::Typing::ClipboardOnly)
        note = QStringLiteral("Nothing can type into other windows here, so the words will be on the clipboard: "
                              "paste them with Ctrl+V, or see Typing below.");
    if (!note.isEmpty())
        ready += QStringLiteral(". ") + note;
    if (facts.leftOutConfig.isEmpty())
        return ready;
    return ready + (note.isEmpty() ? QStringLiteral(". ") : QStringLiteral(" "))
           + QStringLiteral("Your vocabulary does not reach the speech engine, because config.toml was edited: "
                            "delete or restore ")
           + facts.leftOutConfig + QStringLiteral(" and restart Tarnik to use it.");
}

QString StatusLine::noGlobalShortcutText(const QString &command)
{
    return QStringLiteral("This desktop does not let programs register a shortcut: a key bound to the command ")
           + command + QStringLiteral(" in your desktop's keyboard settings starts and finishes dictation.");
}
