// A second Tarnik process for the single-instance tests, acting as main() does:
//   instancehelper copy DIR    claim; when another copy runs, ask it to show itself
//   instancehelper toggle DIR  ask the running copy to toggle (tarnik --toggle)
//   instancehelper crash DIR   claim, then die by SIGKILL, leaving lock and socket

#include "shell/singleinstance.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 64;
    const QString &mode = arguments[1];
    const QString &directory = arguments[2];

    if (mode == QLatin1String("copy")) {
        SingleInstance instance(directory);
        if (instance.claim()) {
            std::puts("primary");
            return 2;
        }
        return SingleInstance::forward(SingleInstance::Command::Show, directory);
    }
    if (mode == QLatin1String("toggle"))
        return SingleInstance::forward(SingleInstance::Command::Toggle, directory);
    if (mode == QLatin1String("cancel"))
        return SingleInstance::forward(SingleInstance::Command::Cancel, directory);
    if (mode == QLatin1String("crash")) {
        SingleInstance instance(directory);
        if (!instance.claim())
            return 3;
        std::puts("claimed");
        std::fflush(stdout);
        std::raise(SIGKILL);
    }
    return 64;
}
