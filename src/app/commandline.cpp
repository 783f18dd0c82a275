#include "commandline.h"

#include <QCommandLineParser>
#include <QSet>

#include <utility>

#ifndef TARNIK_VERSION
#error "TARNIK_VERSION is set by the build"
#endif

namespace {

// Options Qt's application object takes for itself (QGuiApplication, QApplication, the
// xcb platform). A session manager restores a Qt program with "-session <id>", and a
// user may pick a platform or a style; these are left in place for Qt rather than
// refused. Headless modes ignore them.
const QSet<QString> &qtOptionsWithValue()
{
    static const QSet<QString> names{
        QStringLiteral("session"),       QStringLiteral("platform"),       QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"), QStringLiteral("plugin"),         QStringLiteral("qwindowgeometry"),
        QStringLiteral("qwindowicon"),   QStringLiteral("qwindowtitle"),   QStringLiteral("display"),
        QStringLiteral("geometry"),      QStringLiteral("style"),          QStringLiteral("stylesheet"),
        QStringLiteral("name"),          QStringLiteral("title"),          QStringLiteral("visual"),
    };
    return names;
}

const QSet<QString> &qtFlags()
{
    static const QSet<QString> names{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                     QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync")};
    return names;
}

// "-name", "--name" or "-name=value" as Qt spells its own options: returns the name
// and whether a value was attached, or an empty name for anything else.
QString qtOptionName(const QString &argument, bool *attached)
{
    QString body;
    if (argument.startsWith(QLatin1String("--")))
        body = argument.mid(2);
    else if (argument.startsWith(QLatin1Char('-')))
        body = argument.mid(1);
    else
        return {};
    const qsizetype equals = body.indexOf(QLatin1Char('='));
    *attached = equals >= 0;
    const QString name = *attached ? body.left(equals) : body;
    if (qtOptionsWithValue().contains(name) || (!*attached && qtFlags().contains(name)))
        return name;
    return {};
}

QString refusalFor(const QString &what)
{
    return QStringLiteral("tarnik: %1. Run tarnik --help to see the options.").arg(what);
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    // Qt's own options are taken out first; the rest goes to the parser.
    QStringList ours{QStringLiteral("tarnik")};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        bool attached = false;
        const QString name = qtOptionName(argument, &attached);
        if (name.isEmpty()) {
            ours << argument;
            continue;
        }
        if (!attached && qtOptionsWithValue().contains(name)) {
            if (i + 1 >= arguments.size()) {
                CommandLine refused;
                refused.mode = Mode::Refused;
                refused.refusal = refusalFor(QStringLiteral("the option '%1' needs a value").arg(argument));
                return refused;
            }
            ++i;
        }
    }

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption prepare(QStringLiteral("prepare-models"));
    const QCommandLineOption hardware(QStringLiteral("hardware"));
    const QCommandLineOption toggle(QStringLiteral("toggle"));
    const QCommandLineOption cancel(QStringLiteral("cancel"));
    const QCommandLineOption last(QStringLiteral("last"));
    const QCommandLineOption autostart(QStringLiteral("autostart"));
    parser.addOptions({help, version, prepare, hardware, toggle, cancel, last, autostart});

    CommandLine result;
    if (!parser.parse(ours)) {
        result.mode = Mode::Refused;
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            // Named as it was typed, with its dashes and without a value.
            const QString &name = unknown.first();
            QString spelled = QStringLiteral("--") + name;
            for (const QString &argument : std::as_const(ours)) {
                const QString bare = argument.section(QLatin1Char('='), 0, 0);
                QString stripped = bare;
                while (stripped.startsWith(QLatin1Char('-')))
                    stripped.remove(0, 1);
                if (bare.startsWith(QLatin1Char('-')) && stripped == name) {
                    spelled = bare;
                    break;
                }
            }
            result.refusal = refusalFor(QStringLiteral("unknown option '%1'").arg(spelled));
        } else {
            QString error = parser.errorText();
            while (error.endsWith(QLatin1Char('.')))
                error.chop(1);
            if (!error.isEmpty())
                error[0] = error.at(0).toLower();
            result.refusal = refusalFor(error);
        }
        return result;
    }
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty()) {
        result.mode = Mode::Refused;
        result.refusal = refusalFor(QStringLiteral("unexpected argument '%1'").arg(extra.first()));
        return result;
    }

    result.autostart = parser.isSet(autostart);
    // One mode per run: help and version answer first; of the rest, preparing the
    // models wins over the report, and both over talking to a running Tarnik.
    const std::pair<const QCommandLineOption *, Mode> order[] = {
        {&help, Mode::Help},         {&version, Mode::Version}, {&prepare, Mode::PrepareModels},
        {&hardware, Mode::Hardware}, {&toggle, Mode::Toggle},   {&cancel, Mode::Cancel},
        {&last, Mode::Last},
    };
    for (const auto &[option, mode] : order) {
        if (parser.isSet(*option)) {
            result.mode = mode;
            return result;
        }
    }
    result.mode = Mode::Tray;
    return result;
}

QString CommandLine::helpText()
{
    return QStringLiteral(
        "Usage: tarnik [option]\n"
        "Local dictation: speech is transcribed and tidied on this computer, then typed\n"
        "into the window you work in. Without an option, Tarnik starts in the tray.\n"
        "\n"
        "Options:\n"
        "  --toggle          start or finish a dictation in the running Tarnik\n"
        "  --cancel          cancel the dictation in the running Tarnik\n"
        "  --last            print the newest of the last dictations\n"
        "  --hardware        print the memory report and the engines found\n"
        "  --prepare-models  download and verify the models, with progress lines\n"
        "  --autostart       start as at login: dictation starts, no window opens\n"
        "  -h, --help        print this help\n"
        "  --version         print the version\n"
        "\n"
        "Environment:\n"
        "  TARNIK_SUPPORT       the support directory (default ~/.local/share/Tarnik)\n"
        "  TARNIK_MEMORY_GIB    pretend this much memory, in GiB\n"
        "  TARNIK_TIER          a tier name from models.json, or auto\n"
        "  TARNIK_APPCAST       the update feed\n"
        "  TARNIK_VOXTYPE       the speech engine's path\n"
        "  TARNIK_LLAMA_SERVER  the completion server's path\n");
}

QString CommandLine::versionText()
{
    return QStringLiteral("tarnik " TARNIK_VERSION "\n");
}
