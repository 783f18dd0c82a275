#include "platform/typingcommand.h"

namespace TypingCommand {

std::optional<Run> forDriver(const QString &driver, const QString &executable, const TypingPlan::Plan &plan,
                             const QString &text, QProcessEnvironment environment)
{
    Run run;
    run.program = executable;
    if (driver == QLatin1String("wtype")) {
        run.arguments = {QStringLiteral("--"), text};
    } else if (driver == QLatin1String("ydotool")) {
        run.arguments = {QStringLiteral("type"), QStringLiteral("--"), text};
    } else if (driver == QLatin1String("eitype")) {
        run.arguments = {QStringLiteral("--"), text};
        if (!plan.eitypeLayout.isEmpty())
            environment.insert(QStringLiteral("XKB_DEFAULT_LAYOUT"), plan.eitypeLayout);
    } else if (driver == QLatin1String("dotool")) {
        // One command a line: a line break in the text is the Enter key.
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                run.input += "key enter\n";
            if (!lines[i].isEmpty())
                run.input += "type " + lines[i].toUtf8() + '\n';
        }
        environment.remove(QStringLiteral("DOTOOL_XKB_LAYOUT"));
        environment.remove(QStringLiteral("DOTOOL_XKB_VARIANT"));
        if (!plan.dotoolLayout.isEmpty())
            environment.insert(QStringLiteral("DOTOOL_XKB_LAYOUT"), plan.dotoolLayout);
        if (!plan.dotoolVariant.isEmpty())
            environment.insert(QStringLiteral("DOTOOL_XKB_VARIANT"), plan.dotoolVariant);
    } else {
        return std::nullopt;
    }
    run.environment = environment;
    return run;
}

} // namespace TypingCommand
