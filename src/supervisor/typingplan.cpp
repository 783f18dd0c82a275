#include "supervisor/typingplan.h"

#include "supervisor/managedconfig.h"

#include <QHash>

namespace TypingPlan {

namespace {

const QString kWtype = QStringLiteral("wtype");
const QString kEitype = QStringLiteral("eitype");
const QString kDotool = QStringLiteral("dotool");
const QString kYdotool = QStringLiteral("ydotool");

/// The keyboard drivers that can reach other windows in this kind of session, best
/// first. ydotool is last everywhere: it types as if the layout were US.
QStringList candidates(const Facts &facts)
{
    switch (facts.session) {
    case Session::X11:
        return {kDotool, kYdotool};
    case Session::Wayland:
        switch (facts.desktop) {
        case Desktop::Wlroots:
            return {kWtype, kDotool, kYdotool};
        case Desktop::Gnome:
        case Desktop::Kde:
            return {kEitype, kDotool, kYdotool};
        case Desktop::Other:
            return {kWtype, kEitype, kDotool, kYdotool};
        }
        break;
    case Session::None:
        break;
    }
    return {};
}

bool usable(const QString &driver, const Facts &facts)
{
    if (!facts.installed.contains(driver))
        return false;
    if (driver == kDotool)
        return facts.uinputWritable;
    if (driver == kYdotool)
        return facts.uinputWritable && facts.ydotooldRunning;
    return true;
}

/// Plain US QWERTY: the only layout ydotool types right.
bool plainUs(const KeyboardLayout &keyboard)
{
    return keyboard.layout == QLatin1String("us") && keyboard.variant.isEmpty();
}

QString whatToInstall(const Facts &facts)
{
    if (facts.session == Session::X11)
        return QStringLiteral("install dotool");
    switch (facts.desktop) {
    case Desktop::Wlroots:
        return QStringLiteral("install wtype");
    case Desktop::Gnome:
    case Desktop::Kde:
        return QStringLiteral("install dotool or eitype");
    case Desktop::Other:
        break;
    }
    return QStringLiteral("install wtype or dotool");
}

/// Why nothing types, when a driver is there but cannot work; empty when none is there.
QString blockedReason(const QStringList &drivers, const Facts &facts)
{
    for (const QString &driver : drivers) {
        if (!facts.installed.contains(driver))
            continue;
        if ((driver == kDotool || driver == kYdotool) && !facts.uinputWritable)
            return driver + QStringLiteral(" cannot write to /dev/uinput; add yourself to the group that owns it "
                                           "(see \"Permissions on Linux\" in the README)");
        if (driver == kYdotool && !facts.ydotooldRunning)
            return QStringLiteral("ydotool's daemon does not run; start ydotoold");
    }
    return {};
}

QString sentenceFor(const Plan &plan, const Facts &facts, const QStringList &drivers)
{
    const QString driver = plan.driver();
    if (driver.isEmpty()) {
        if (facts.session == Session::None)
            return QStringLiteral("Nothing can type into other windows here: no desktop session was found.");
        const QString blocked = blockedReason(drivers, facts);
        return QStringLiteral("Nothing can type into other windows on %1 here: %2.")
            .arg(desktopName(facts), blocked.isEmpty() ? whatToInstall(facts) : blocked);
    }
    const QString verb = plan.paste ? QStringLiteral("Pasting") : QStringLiteral("Typing");
    if (driver == kYdotool && facts.keyboard.known() && !plainUs(facts.keyboard))
        return QStringLiteral("%1 through ydotool, which knows only the US layout, so some keys come out wrong on "
                              "your %2 layout: install dotool.")
            .arg(verb, layoutName(facts.keyboard));
    if (!facts.keyboard.known())
        return QStringLiteral("%1 through %2.").arg(verb, driver);
    return QStringLiteral("%1 through %2, %3 layout.").arg(verb, driver, layoutName(facts.keyboard));
}

} // namespace

bool isClipboard(const QString &driver)
{
    return driver == QLatin1String("clipboard") || driver == QLatin1String("xclip");
}

QString Plan::driver() const
{
    for (const QString &entry : driverOrder) {
        if (!isClipboard(entry))
            return entry;
    }
    return {};
}

bool Plan::sameConfiguration(const Plan &other) const
{
    return outputLines(*this) == outputLines(other);
}

QString Plan::line() const
{
    if (!clipboardOnly())
        return sentence;
    if (driverOrder.isEmpty())
        return sentence + QStringLiteral(" Until then dictated words are lost: turn on Fall back to the clipboard to "
                                         "keep them.");
    return sentence + QStringLiteral(" Until then the words go to the clipboard, to paste with Ctrl+V.");
}

Plan plan(const Facts &facts)
{
    Plan result;
    result.paste = facts.paste;
    const QStringList drivers = candidates(facts);
    for (const QString &driver : drivers) {
        if (usable(driver, facts))
            result.driverOrder << driver;
    }
    if (facts.clipboardFallback)
        result.driverOrder << (facts.session == Session::X11 ? QStringLiteral("xclip") : QStringLiteral("clipboard"));
    if (facts.keyboard.known()) {
        result.dotoolLayout = facts.keyboard.layout;
        result.dotoolVariant = facts.keyboard.variant;
        result.eitypeLayout = facts.keyboard.layout;
    }
    result.sentence = sentenceFor(result, facts, drivers);
    return result;
}

QString layoutName(const KeyboardLayout &keyboard)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("us"), QStringLiteral("US")},           {QStringLiteral("gb"), QStringLiteral("UK")},
        {QStringLiteral("de"), QStringLiteral("German")},       {QStringLiteral("fr"), QStringLiteral("French")},
        {QStringLiteral("es"), QStringLiteral("Spanish")},      {QStringLiteral("it"), QStringLiteral("Italian")},
        {QStringLiteral("ru"), QStringLiteral("Russian")},      {QStringLiteral("ua"), QStringLiteral("Ukrainian")},
        {QStringLiteral("ch"), QStringLiteral("Swiss")},        {QStringLiteral("at"), QStringLiteral("Austrian")},
        {QStringLiteral("be"), QStringLiteral("Belgian")},      {QStringLiteral("nl"), QStringLiteral("Dutch")},
        {QStringLiteral("pt"), QStringLiteral("Portuguese")},   {QStringLiteral("br"), QStringLiteral("Brazilian")},
        {QStringLiteral("se"), QStringLiteral("Swedish")},      {QStringLiteral("no"), QStringLiteral("Norwegian")},
        {QStringLiteral("dk"), QStringLiteral("Danish")},       {QStringLiteral("fi"), QStringLiteral("Finnish")},
        {QStringLiteral("is"), QStringLiteral("Icelandic")},    {QStringLiteral("pl"), QStringLiteral("Polish")},
        {QStringLiteral("cz"), QStringLiteral("Czech")},        {QStringLiteral("sk"), QStringLiteral("Slovak")},
        {QStringLiteral("hu"), QStringLiteral("Hungarian")},    {QStringLiteral("ro"), QStringLiteral("Romanian")},
        {QStringLiteral("bg"), QStringLiteral("Bulgarian")},    {QStringLiteral("gr"), QStringLiteral("Greek")},
        {QStringLiteral("tr"), QStringLiteral("Turkish")},      {QStringLiteral("il"), QStringLiteral("Hebrew")},
        {QStringLiteral("jp"), QStringLiteral("Japanese")},     {QStringLiteral("kr"), QStringLiteral("Korean")},
        {QStringLiteral("ca"), QStringLiteral("Canadian")},     {QStringLiteral("latam"), QStringLiteral("Latin American")},
        {QStringLiteral("ie"), QStringLiteral("Irish")},        {QStringLiteral("ee"), QStringLiteral("Estonian")},
        {QStringLiteral("lv"), QStringLiteral("Latvian")},      {QStringLiteral("lt"), QStringLiteral("Lithuanian")},
        {QStringLiteral("si"), QStringLiteral("Slovenian")},    {QStringLiteral("hr"), QStringLiteral("Croatian")},
        {QStringLiteral("rs"), QStringLiteral("Serbian")},      {QStringLiteral("cn"), QStringLiteral("Chinese")},
    };
    const QString name = names.value(keyboard.layout, QLatin1Char('"') + keyboard.layout + QLatin1Char('"'));
    return keyboard.variant.isEmpty() ? name : name + QStringLiteral(" (") + keyboard.variant + QLatin1Char(')');
}

QString desktopName(const Facts &facts)
{
    if (facts.session == Session::X11)
        return QStringLiteral("X11");
    switch (facts.desktop) {
    case Desktop::Gnome:
        return QStringLiteral("GNOME");
    case Desktop::Kde:
        return QStringLiteral("KDE");
    case Desktop::Wlroots:
        return facts.desktopName.isEmpty() ? QStringLiteral("sway") : facts.desktopName;
    case Desktop::Other:
        break;
    }
    return facts.desktopName.isEmpty() ? QStringLiteral("this Wayland desktop") : facts.desktopName;
}

QStringList outputLines(const Plan &plan)
{
    QStringList lines;
    lines << (plan.paste ? QStringLiteral("mode = \"paste\"") : QStringLiteral("mode = \"type\""));
    QStringList order;
    for (const QString &driver : plan.driverOrder)
        order << ManagedConfig::tomlString(driver);
    lines << QStringLiteral("driver_order = [") + order.join(QStringLiteral(", ")) + QLatin1Char(']');
    if (!plan.dotoolLayout.isEmpty())
        lines << QStringLiteral("dotool_xkb_layout = ") + ManagedConfig::tomlString(plan.dotoolLayout);
    if (!plan.dotoolVariant.isEmpty())
        lines << QStringLiteral("dotool_xkb_variant = ") + ManagedConfig::tomlString(plan.dotoolVariant);
    if (!plan.eitypeLayout.isEmpty())
        lines << QStringLiteral("eitype_xkb_layout = ") + ManagedConfig::tomlString(plan.eitypeLayout);
    if (plan.paste) {
        // The user's clipboard comes back once the words are pasted.
        lines << QStringLiteral("paste_keys = ") + ManagedConfig::tomlString(QString::fromLatin1(kPasteKeys));
        lines << QStringLiteral("restore_clipboard = true");
    }
    return lines;
}

} // namespace TypingPlan
