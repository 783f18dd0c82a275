#include "platform/autostartentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace AutostartEntry {

namespace {

const QString kGroup = QStringLiteral("[Desktop Entry]");

// The lines of the main group as key and value, in order.
struct Line
{
    QString text;
    bool inGroup = false;
};

QList<Line> readLines(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    QList<Line> lines;
    if (!*ok)
        return lines;
    bool inGroup = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(raw);
        const QString trimmed = text.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')))
            inGroup = trimmed == kGroup;
        lines.append({text, inGroup});
    }
    if (!lines.isEmpty() && lines.last().text.isEmpty())
        lines.removeLast();
    return lines;
}

QString valueOf(const QList<Line> &lines, const QString &key)
{
    for (const Line &line : lines) {
        if (!line.inGroup)
            continue;
        const qsizetype equals = line.text.indexOf(QLatin1Char('='));
        if (equals > 0 && line.text.left(equals).trimmed() == key)
            return line.text.mid(equals + 1).trimmed();
    }
    return {};
}

QString reasonOf(const QFileDevice &file)
{
    return file.errorString().isEmpty() ? QStringLiteral("unknown error") : file.errorString();
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return QStringLiteral("Tarnik could not turn on starting at login: the folder %1 could not be created. "
                                  "Make sure it can be a folder you may write to, then turn the switch on again.")
                .arg(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Tarnik could not turn on starting at login: writing %1 failed (%2). "
                              "Make its folder writable for you, then turn the switch on again.")
            .arg(path, reasonOf(file));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return {};
}

} // namespace

QString path(const QProcessEnvironment &environment, const QString &appId)
{
    QString config = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = environment.value(QStringLiteral("HOME"), QDir::homePath()) + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/autostart/") + appId + QStringLiteral(".desktop"));
}

QString execValue(const QString &executable)
{
    if (executable.isEmpty())
        return {};
    // A value holds no control characters; a tab alone has an escape of its own.
    for (const QChar c : executable) {
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f)
            return {};
    }
    // An argument with a reserved character is quoted whole; inside the quotes ", `,
    // $ and \ take a backslash. The string escapes of the file come on top, so a
    // backslash is written four times and a tab as \t. A % is doubled for the field
    // codes.
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    bool quote = false;
    for (const QChar c : executable)
        quote = quote || reserved.contains(c);
    QString argument;
    for (const QChar c : executable) {
        if (c == QLatin1Char('%'))
            argument += QStringLiteral("%%");
        else if (c == QLatin1Char('\t'))
            argument += QStringLiteral("\\t");
        else if (quote && c == QLatin1Char('\\'))
            argument += QStringLiteral("\\\\\\\\");
        else if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')))
            argument += QStringLiteral("\\\\") + c;
        else
            argument += c;
    }
    if (quote)
        argument = QLatin1Char('"') + argument + QLatin1Char('"');
    // GLib's launcher looks for the program the first word names before it turns
    // "%%" back into "%", and refuses the entry when that file does not exist; so a
    // path with a % is run through env, whose own path has none.
    if (executable.contains(QLatin1Char('%')))
        argument.prepend(QStringLiteral("env "));
    return argument + QStringLiteral(" --autostart");
}

QByteArray contents(const QString &executable, const QString &appId)
{
    return (QStringLiteral("[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Tarnik\n"
                           "Comment=Starts dictation at login without opening a window\n"
                           "Exec=%1\n"
                           "Icon=%2\n"
                           "Terminal=false\n"
                           "NoDisplay=true\n"
                           "X-GNOME-Autostart-enabled=true\n")
                .arg(execValue(executable), appId))
        .toUtf8();
}

bool isOn(const QString &path)
{
    bool ok = false;
    const QList<Line> lines = readLines(path, &ok);
    if (!ok)
        return false;
    return valueOf(lines, QStringLiteral("Hidden")).compare(QLatin1String("true"), Qt::CaseInsensitive) != 0
        && valueOf(lines, QStringLiteral("X-GNOME-Autostart-enabled"))
                   .compare(QLatin1String("false"), Qt::CaseInsensitive)
        != 0;
}

QString turnOn(const QString &path, const QString &executable, const QString &appId)
{
    if (execValue(executable).isEmpty())
        return QStringLiteral("Tarnik cannot start at login from %1: a desktop entry cannot name that path. "
                              "Move Tarnik to a folder without line breaks or other control characters in its name, "
                              "then try again.")
            .arg(executable);
    return writeFile(path, contents(executable, appId));
}

QString turnOff(const QString &path)
{
    QFile file(path);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return {};
    if (!file.remove())
        return QStringLiteral("Tarnik could not turn off starting at login: %1 could not be removed (%2). "
                              "Remove that file yourself, or make its folder writable and turn the switch off again.")
            .arg(path, reasonOf(file));
    return {};
}

QString refresh(const QString &path, const QString &executable)
{
    if (!isOn(path))
        return {};
    const QString wanted = execValue(executable);
    if (wanted.isEmpty())
        return {};
    bool ok = false;
    QList<Line> lines = readLines(path, &ok);
    if (!ok || valueOf(lines, QStringLiteral("Exec")) == wanted)
        return {};
    bool replaced = false;
    QByteArray bytes;
    for (Line &line : lines) {
        const qsizetype equals = line.text.indexOf(QLatin1Char('='));
        if (!replaced && line.inGroup && equals > 0 && line.text.left(equals).trimmed() == QLatin1String("Exec")) {
            line.text = QStringLiteral("Exec=") + wanted;
            replaced = true;
        }
        bytes += line.text.toUtf8() + '\n';
    }
    if (!replaced)
        return {};
    return writeFile(path, bytes);
}

} // namespace AutostartEntry
