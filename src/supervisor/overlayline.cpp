#include "supervisor/overlayline.h"

bool OverlayLine::dictating(const QString &state)
{
    return state == QLatin1String("recording") || state == QLatin1String("transcribing")
        || state == QLatin1String("outputting");
}

OverlayLine OverlayLine::forState(const QString &state, const Context &context)
{
    // The note stays whatever the engine passes through on its way back to idle; the
    // caller ends it early when a new recording begins.
    if (context.cancelled)
        return {Action::Show, QStringLiteral("Cancelled"), false, QString()};
    if (state == QLatin1String("idle"))
        return {Action::Hide, {}, false, {}};
    if (state == QLatin1String("recording")) {
        // U+26A0 with the text-style selector, so the sign keeps the line's colour.
        QString prefix = context.microphoneLost ? QStringLiteral("\u26A0\uFE0E  Microphone disconnected ·")
                                                : QStringLiteral("●  Listening ·");
        // Held to talk: letting go of the keys finishes, not pressing them again.
        if (context.hold)
            prefix += QStringLiteral(" release");
        // No key caps for a shortcut that cannot fire here.
        if (context.desktopKey)
            return {Action::Show, prefix, false, QStringLiteral("your desktop's key to finish")};
        return {Action::Show, prefix, true, QStringLiteral("to finish")};
    }
    // The engine types the text after transcribing it; for the user it is one stage.
    if (state == QLatin1String("transcribing") || state == QLatin1String("outputting")) {
        // Scrivel's request outranks the memory note: while it runs, cleanup is happening.
        QString prefix;
        if (context.cleaningUp)
            prefix = QStringLiteral("✦  Cleaning up…");
        else if (context.cleanupOff)
            prefix = QStringLiteral("•••  Transcribing · cleanup off");
        else
            prefix = QStringLiteral("•••  Transcribing…");
        return {Action::Show, prefix, false, QString()};
    }
    // Loading, half-written, unreadable or a word this version does not know: keep
    // whatever is shown.
    return {};
}
