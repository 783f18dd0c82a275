#pragma once
/// How the speech engine runs each typing driver for one text, so a test of typing
/// can run it the same way: wtype and ydotool take the text as arguments after
/// "--", dotool reads "type" commands on its standard input and its layout from
/// DOTOOL_XKB_LAYOUT / DOTOOL_XKB_VARIANT, eitype takes the text as arguments and
/// its layout through XKB_DEFAULT_LAYOUT. The text is never put through a shell.

#include "supervisor/typingplan.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace TypingCommand {

struct Run {
    QString program;
    QStringList arguments;
    QByteArray input;  // written to the standard input, which is then closed
    QProcessEnvironment environment;
};

/// The run of `driver` (found at `executable`) typing `text` with the plan's layout
/// settings, in `environment`; none for the clipboard entries and unknown drivers.
std::optional<Run> forDriver(const QString &driver, const QString &executable, const TypingPlan::Plan &plan,
                             const QString &text, QProcessEnvironment environment);

/// The run of `driver` pressing the paste keys (Ctrl+V) once, as pasting does after
/// the text is on the clipboard; none where the driver has no way to press keys
/// known here (eitype) and for the clipboard entries.
std::optional<Run> pasteKeys(const QString &driver, const QString &executable, const TypingPlan::Plan &plan,
                             QProcessEnvironment environment);

} // namespace TypingCommand
