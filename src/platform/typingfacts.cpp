#include "platform/typingfacts.h"

#include "platform/displaysession.h"
#include "platform/keyboardlayout.h"
#include "platform/typingdrivers.h"

namespace TypingFacts {

TypingPlan::Desktop desktop(const QProcessEnvironment &environment, QString *name)
{
    const QStringList parts = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"))
                                  .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (name)
        *name = parts.isEmpty() ? QString() : parts.last();
    for (const QString &part : parts) {
        const QString lower = part.toLower();
        if (lower == QLatin1String("gnome") || lower == QLatin1String("gnome-classic"))
            return TypingPlan::Desktop::Gnome;
        if (lower == QLatin1String("kde"))
            return TypingPlan::Desktop::Kde;
    }
    // Compositors that offer the virtual-keyboard protocol wtype speaks.
    static const QStringList virtualKeyboard{QStringLiteral("sway"),    QStringLiteral("hyprland"),
                                             QStringLiteral("river"),   QStringLiteral("wayfire"),
                                             QStringLiteral("labwc"),   QStringLiteral("wlroots"),
                                             QStringLiteral("niri")};
    for (const QString &part : parts) {
        if (virtualKeyboard.contains(part.toLower()))
            return TypingPlan::Desktop::Wlroots;
    }
    if (!environment.value(QStringLiteral("SWAYSOCK")).isEmpty()) {
        if (name && name->isEmpty())
            *name = QStringLiteral("sway");
        return TypingPlan::Desktop::Wlroots;
    }
    return TypingPlan::Desktop::Other;
}

bool desktopDriverInstalled(const QProcessEnvironment &environment)
{
    switch (desktop(environment)) {
    case TypingPlan::Desktop::Wlroots:
        return !TypingDrivers::find(QStringLiteral("wtype"), environment).isEmpty();
    case TypingPlan::Desktop::Gnome:
    case TypingPlan::Desktop::Kde:
        return !TypingDrivers::find(QStringLiteral("eitype"), environment).isEmpty();
    case TypingPlan::Desktop::Other:
        break;
    }
    return false;
}

TypingPlan::Facts gather(const QProcessEnvironment &environment)
{
    TypingPlan::Facts facts;
    const DisplaySession session = DisplaySession::from(environment);
    facts.session = session.wayland ? TypingPlan::Session::Wayland
                    : session.x11   ? TypingPlan::Session::X11
                                    : TypingPlan::Session::None;
    facts.desktop = desktop(environment, &facts.desktopName);
    facts.installed = TypingDrivers::installed(environment);
    facts.ydotooldRunning = facts.installed.contains(QStringLiteral("ydotool"))
                            && TypingDrivers::processRunning(QStringLiteral("ydotoold"));
    facts.uinputWritable = TypingDrivers::writable();

    using KeyboardLayoutReader::Source;
    Source source = Source::Other;
    if (facts.session == TypingPlan::Session::X11)
        source = Source::X11;
    else if (facts.desktop == TypingPlan::Desktop::Gnome)
        source = Source::Gnome;
    else if (facts.desktop == TypingPlan::Desktop::Kde)
        source = Source::Kde;
    else if (!environment.value(QStringLiteral("SWAYSOCK")).isEmpty())
        source = Source::Sway;
    facts.keyboard = KeyboardLayoutReader::current(source, environment);
    return facts;
}

} // namespace TypingFacts
