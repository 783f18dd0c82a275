#include "platform/typingcommand.h"

namespace TypingCommand {

namespace {

// dotool takes the layout from its environment, as the engine passes it: the
// plan's, never one inherited from the caller.
void useDotoolLayout(QProcessEnvironment &environment, const TypingPlan::Plan &plan)
{
    environment.remove(QStringLiteral("DOTOOL_XKB_LAYOUT"));
    environment.remove(QStringLiteral("DOTOOL_XKB_VARIANT"));
    if (!plan.dotoolLayout.isEmpty())
        environment.insert(QStringLiteral("DOTOOL_XKB_LAYOUT"), plan.dotoolLayout);
    if (!plan.dotoolVariant.isEmpty())
        environment.insert(QStringLiteral("DOTOOL_XKB_VARIANT"), plan.dotoolVariant);
}

} // namespace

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
        useDotoolLayout(environment, plan);
    } else {
        return std::nullopt;
    }
    run.environment = environment;
    return run;
}

std::optional<Run> pasteKeys(const QString &driver, const QString &executable, const TypingPlan::Plan &plan,
                             QProcessEnvironment environment)
{
    Run run;
    run.program = executable;
    if (driver == QLatin1String("wtype")) {
        run.arguments = {QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("v"), QStringLiteral("-m"),
                         QStringLiteral("ctrl")};
    } else if (driver == QLatin1String("ydotool")) {
        // Linux key codes: 29 left Ctrl, 47 V; 1 down, 0 up.
        run.arguments = {QStringLiteral("key"), QStringLiteral("29:1"), QStringLiteral("47:1"), QStringLiteral("47:0"),
                         QStringLiteral("29:0")};
    } else if (driver == QLatin1String("dotool")) {
        run.input = "key ctrl+v\n";
        useDotoolLayout(environment, plan);
    } else {
        return std::nullopt;
    }
    run.environment = environment;
    return run;
}

} // namespace TypingCommand
