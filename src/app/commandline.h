// Tarnik's command line: which mode a list of arguments asks for, and the texts of
// --help, --version and a refused argument. Pure, so tests drive it without a process.
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine
{
    enum class Mode { Tray, PrepareModels, Hardware, Toggle, Cancel, Last, Help, Version, Refused };

    Mode mode = Mode::Tray;
    // Started by the login entry: dictation starts and no window opens.
    bool autostart = false;
    // For Refused: the one line that names the argument and points to --help.
    QString refusal;

    // The arguments without the program name.
    static CommandLine parse(const QStringList &arguments);
    static QString helpText();
    static QString versionText();
};
