// Prints the two permission answers of this process's session, one per line:
//   microphone=granted|missing
//   accessibility=granted|missing
// "--uinput PATH" names the device that typing needs on Wayland.

#include "platform/gui/desktoppermissionqueries.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QString uinput = QStringLiteral("/dev/uinput");
    const QStringList arguments = app.arguments();
    const qsizetype option = arguments.indexOf(QStringLiteral("--uinput"));
    if (option > 0 && option + 1 < arguments.size())
        uinput = arguments.at(option + 1);

    DesktopPermissionQueries queries(QString(), uinput);
    const auto word = [](bool granted) { return granted ? "granted" : "missing"; };
    std::printf("microphone=%s\n", word(queries.microphoneGranted()));
    std::printf("accessibility=%s\n", word(queries.accessibilityGranted()));
    return 0;
}
