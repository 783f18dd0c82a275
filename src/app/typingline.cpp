#include "typingline.h"

#include "platform/typingfacts.h"

#include <QSettings>

QString typingLine(const QProcessEnvironment &environment, QSettings &defaults)
{
    TypingPlan::Facts facts = TypingFacts::gather(environment);
    // The same keys the supervisor keeps the two settings under.
    facts.clipboardFallback = defaults.value(QStringLiteral("typingClipboard"), true).toBool();
    facts.paste = defaults.value(QStringLiteral("typingPaste"), false).toBool();
    return QStringLiteral("Typing: ") + TypingPlan::plan(facts).line();
}
