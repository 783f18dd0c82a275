#include "supervisor/overlayline.h"

OverlayLine OverlayLine::forState(const QString &state, bool microphoneLost, bool cleaningUp, bool cleanupOff)
{
    if (state == QLatin1String("idle"))
        return {Action::Hide, {}, false, {}};
    if (state == QLatin1String("recording")) {
        // U+26A0 with the text-style selector, so the sign keeps the line's colour.
        const QString prefix = microphoneLost ? QStringLiteral("\u26A0\uFE0E  Microphone disconnected ·")
                                              : QStringLiteral("●  Listening ·");
        return {Action::Show, prefix, true, QStringLiteral("to finish")};
    }
    if (state == QLatin1String("transcribing")) {
        // Scrivel's request outranks the memory note: while it runs, cleanup is happening.
        QString prefix;
        if (cleaningUp)
            prefix = QStringLiteral("✦  Cleaning up…");
        else if (cleanupOff)
            prefix = QStringLiteral("•••  Transcribing · cleanup off");
        else
            prefix = QStringLiteral("•••  Transcribing…");
        return {Action::Show, prefix, false, QString()};
    }
    // Loading, half-written or unreadable: keep whatever is shown.
    return {};
}
