/*
 * Finds the user's first keyboard layout and variant in whichever place the desktop keeps them.
 * current() runs the reader for the given source: the X11 root property and then setxkbmap, Sway's
 * inputs matched against the XKB rules descriptions, GNOME's input-source settings, or KDE's
 * kxkbrc. It then falls back to the XKB_DEFAULT_* variables and finally to localectl. Every parser
 * ends in first(), so a failed read, a missing field or an unsafe name all give an empty layout,
 * which current() treats as a cue to try the next place.
 */
#include "platform/keyboardlayout.h"

#include "platform/boundedcommand.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace KeyboardLayoutReader {

namespace {

bool plainName(const QString &name)
{
    // One to 40 letters, digits, underscores or hyphens. An empty name fails, and so does
    // "us(intl)" or anything with spaces or quotes.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,40}$"));
    return pattern.match(name).hasMatch();
}

/// The value after "key:" on the line that starts with it (after blanks).
QString fieldValue(const QString &text, const QString &key)
{
    // The first matching line wins, so "  layout:     us,de" gives "us,de" for the key "layout". A
    // missing key gives an empty string, which first() rejects.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(key + QLatin1Char(':')))
            return trimmed.mid(key.size() + 1).trimmed();
    }
    return {};
}

/// The XKB sources of a GVariant list of (type, id) pairs, "layout+variant" each.
QStringList xkbSources(const QString &text)
{
    // Captures "de+neo" from "('xkb', 'de+neo')". Pairs of any other type, such as ibus, are
    // skipped.
    static const QRegularExpression pair(QStringLiteral("\\(\\s*'xkb'\\s*,\\s*'([^']*)'\\s*\\)"));
    QStringList found;
    for (QRegularExpressionMatchIterator it = pair.globalMatch(text); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

KeyboardLayout fromSource(const QString &source)
{
    // "de+neo" splits into layout "de" and variant "neo"; "us" has no variant.
    const qsizetype plus = source.indexOf(QLatin1Char('+'));
    return plus < 0 ? first(source, QString()) : first(source.left(plus), source.mid(plus + 1));
}

QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An unreadable file reads as empty, and at most 1 MiB is read.
    return QString::fromUtf8(file.read(1 << 20));
}

QString commandText(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    // A command that fails gives empty text, which each parser turns into an unknown layout.
    return QString::fromUtf8(BoundedCommand::output(program, arguments, environment).value_or(QByteArray()));
}

} // namespace

KeyboardLayout first(const QString &layouts, const QString &variants)
{
    // Only the first comma-separated entry counts: "us,de" with "intl," gives "us" and "intl". A
    // bad layout empties the whole result, while a bad or empty variant is only dropped.
    const QString layout = layouts.section(QLatin1Char(','), 0, 0).trimmed();
    const QString variant = variants.section(QLatin1Char(','), 0, 0).trimmed();
    if (!plainName(layout))
        return {};
    return {layout, plainName(variant) ? variant : QString()};
}

KeyboardLayout fromXkbRulesNames(const QString &text)
{
    // The quoted values are searched from '=' onward. For = "evdev", "pc105", "us,de",
    // ",nodeadkeys", "" the third value gives "us", and the fourth gives an empty first variant,
    // so no variant is kept.
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return {};
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    QStringList values;
    for (QRegularExpressionMatchIterator it = quoted.globalMatch(text, equals); it.hasNext();)
        values << it.next().captured(1);
    // rules, model, layout, variant, options
    if (values.size() < 3)
        return {};
    return first(values[2], values.value(3));
}

KeyboardLayout fromSetxkbmapQuery(const QString &text)
{
    return first(fieldValue(text, QStringLiteral("layout")), fieldValue(text, QStringLiteral("variant")));
}

KeyboardLayout fromGnomeSources(const QString &mruSources, const QString &sources)
{
    // The mru-sources value is tried first; sources is used only when mru-sources holds no xkb
    // pair.
    QStringList found = xkbSources(mruSources);
    if (found.isEmpty())
        found = xkbSources(sources);
    return found.isEmpty() ? KeyboardLayout{} : fromSource(found.first());
}

KeyboardLayout fromKxkbrc(const QString &text)
{
    // Only keys under the [Layout] header count, and any other header ends that section. A later
    // line overrides an earlier one. use stays true unless a Use line says exactly "false".
    bool inLayout = false;
    QString layouts;
    QString variants;
    bool use = true;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inLayout = line == QLatin1String("[Layout]");
            continue;
        }
        if (!inLayout)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("LayoutList"))
            layouts = value;
        else if (key == QLatin1String("VariantList"))
            variants = value;
        else if (key == QLatin1String("Use"))
            use = value != QLatin1String("false");
    }
    // Without Use=true, KDE leaves the layout to the system's settings.
    return use ? first(layouts, variants) : KeyboardLayout{};
}

KeyboardLayout fromLocalectl(const QString &text)
{
    return first(fieldValue(text, QStringLiteral("X11 Layout")), fieldValue(text, QStringLiteral("X11 Variant")));
}

KeyboardLayout fromEnvironment(const QProcessEnvironment &environment)
{
    return first(environment.value(QStringLiteral("XKB_DEFAULT_LAYOUT")),
                 environment.value(QStringLiteral("XKB_DEFAULT_VARIANT")));
}

QHash<QString, KeyboardLayout> descriptions(const QByteArray &rulesXml)
{
    // Maps each description text to its layout and variant. A layout's own description maps to the
    // layout with no variant, and a variant's description maps to that layout and the last name
    // read, which relies on each name element coming before its description. When a description
    // repeats, the first one kept wins.
    QHash<QString, KeyboardLayout> names;
    QXmlStreamReader xml(rulesXml);
    QString layout;
    QString name;
    bool inLayout = false;
    bool inVariant = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto element = xml.name();
            if (element == QLatin1String("layout")) {
                layout.clear();
                inLayout = true;
                inVariant = false;
            } else if (element == QLatin1String("variant")) {
                inVariant = true;
            } else if (element == QLatin1String("name")) {
                // readElementText consumes the closing tag, so the loop never sees the end of a
                // name element.
                name = xml.readElementText().trimmed();
                if (inLayout && !inVariant)
                    layout = name;
            } else if (element == QLatin1String("description") && inLayout && !layout.isEmpty()) {
                const QString description = xml.readElementText().trimmed();
                if (!names.contains(description))
                    names.insert(description, inVariant ? KeyboardLayout{layout, name} : KeyboardLayout{layout, {}});
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("variant")) {
            inVariant = false;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("layout")) {
            // Models before and option groups after have names and descriptions too.
            layout.clear();
            inLayout = false;
        }
    }
    return names;
}

KeyboardLayout fromSwayInputs(const QByteArray &json, const QHash<QString, KeyboardLayout> &names)
{
    // Malformed JSON or a non-array document reads as an empty list, giving an unknown layout.
    const QJsonArray inputs = QJsonDocument::fromJson(json).array();
    for (const QJsonValue &value : inputs) {
        const QJsonObject input = value.toObject();
        if (input.value(QStringLiteral("type")).toString() != QLatin1String("keyboard"))
            continue;
        const QString active = input.value(QStringLiteral("xkb_active_layout_name")).toString();
        if (active.isEmpty())
            continue;
        // The first keyboard whose active description is in the table wins. first() checks its
        // names again.
        const KeyboardLayout found = names.value(active);
        if (found.known())
            return first(found.layout, found.variant);
    }
    return {};
}

KeyboardLayout current(Source source, const QProcessEnvironment &environment)
{
    KeyboardLayout found;
    switch (source) {
    case Source::X11:
        found = fromXkbRulesNames(commandText(QStringLiteral("xprop"),
                                              {QStringLiteral("-root"), QStringLiteral("_XKB_RULES_NAMES")}, environment));
        if (!found.known())
            found = fromSetxkbmapQuery(commandText(QStringLiteral("setxkbmap"), {QStringLiteral("-query")}, environment));
        break;
    case Source::Sway: {
        // The -r option asks for raw JSON; a failed command gives an empty array.
        const QByteArray inputs = BoundedCommand::output(QStringLiteral("swaymsg"),
                                                         {QStringLiteral("-t"), QStringLiteral("get_inputs"),
                                                          QStringLiteral("-r")},
                                                         environment)
                                      .value_or(QByteArray());
        if (!inputs.isEmpty()) {
            // When the rules file cannot be opened, the Sway result stays unknown and the
            // fallbacks below decide.
            QFile rules(QStringLiteral("/usr/share/X11/xkb/rules/evdev.xml"));
            if (rules.open(QIODevice::ReadOnly))
                found = fromSwayInputs(inputs, descriptions(rules.readAll()));
        }
        break;
    }
    case Source::Gnome: {
        const QString schema = QStringLiteral("org.gnome.desktop.input-sources");
        found = fromGnomeSources(
            commandText(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, QStringLiteral("mru-sources")},
                        environment),
            commandText(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, QStringLiteral("sources")},
                        environment));
        break;
    }
    case Source::Kde: {
        // Without XDG_CONFIG_HOME the file is looked for under HOME/.config, or under "/.config"
        // when HOME is unset too.
        QString config = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
        if (config.isEmpty())
            config = environment.value(QStringLiteral("HOME")) + QStringLiteral("/.config");
        found = fromKxkbrc(readFile(config + QStringLiteral("/kxkbrc")));
        break;
    }
    case Source::Other:
        break;
    }
    // These fallbacks apply after every source, including Other, which reads nothing itself.
    if (!found.known())
        found = fromEnvironment(environment);
    if (!found.known())
        found = fromLocalectl(commandText(QStringLiteral("localectl"), {QStringLiteral("status")}, environment));
    return found;
}

} // namespace KeyboardLayoutReader
