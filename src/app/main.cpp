// Tarnik's entry point: the process-wide values, then exactly one mode.

#include "commandline.h"
#include "platform/appid.h"
#include "store/processvalues.h"
#include "catalogue/errors.h"
#include "catalogue/memorybudget.h"
#include "catalogue/tierchoice.h"
#include "platform/displaysession.h"
#include "platform/gui/shortcutfacts.h"
#include "shell/delegate.h"
#include "shell/lastdictation.h"
#include "shell/quitonsignal.h"
#include "shell/singleinstance.h"
#include "typingline.h"
#include "store/preparemodels.h"
#include "supervisor/recentdictations.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QSettings>
#include <cstdio>

namespace {

// The way the shortcut would reach Tarnik here, read without registering anything
// (the portal counts as the way wherever it is worth asking).
QString shortcutReport(const QProcessEnvironment &environment)
{
    const DisplaySession session = DisplaySession::from(environment);
    const ShortcutFacts facts =
        readShortcutFacts(environment, QDBusConnection::sessionBus(), !session.wayland && session.x11);
    const ShortcutPath path = chooseShortcutPath(facts);
    return shortcutPathLine(path, shortcutPathAdvice(path, facts, Shortcut::defaultShortcut().name(),
                                                     Delegate::toggleCommand(QCoreApplication::applicationFilePath())));
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // Help, version and a refused argument answer before anything is read from disk.
    const CommandLine commandLine = CommandLine::parse(arguments);
    switch (commandLine.mode) {
    case CommandLine::Mode::Help:
        std::fputs(CommandLine::helpText().toUtf8().constData(), stdout);
        return 0;
    case CommandLine::Mode::Version:
        std::fputs(CommandLine::versionText().toUtf8().constData(), stdout);
        return 0;
    case CommandLine::Mode::Refused:
        std::fprintf(stderr, "%s\n", commandLine.refusal.toLocal8Bit().constData());
        return 2;
    default:
        break;
    }

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QSettings defaults(QStringLiteral("Tarnik"), QStringLiteral("Tarnik"));
    ProcessValues values;
    try {
        // A word for the running Tarnik needs no measurement of the machine.
        const bool passesWord = arguments.contains(QStringLiteral("--toggle"))
            || arguments.contains(QStringLiteral("--cancel")) || arguments.contains(QStringLiteral("--last"));
        values = ProcessValues::establish(environment, ProcessValues::executableDirectory(), defaults,
                                          passesWord ? ProcessValues::Probe::MemoryOnly
                                                     : ProcessValues::Probe::Bandwidth);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tarnik: cannot start: %s\n", describe(error).toLocal8Bit().constData());
        return 2;
    }

    if (commandLine.mode == CommandLine::Mode::PrepareModels) {
        QCoreApplication app(argc, argv);
        return prepareModelsHeadless(values);
    }
    if (commandLine.mode == CommandLine::Mode::Hardware) {
        QCoreApplication app(argc, argv);
        const QString report = MemoryBudget::report(values.spec, values.hardware,
                                                    TierChoice::load(environment, defaults),
                                                    Hardware::availableBytes(), values.budgetSeconds);
        const QString engines = QCoro::waitFor(values.engines.report());
        std::fputs((report + QLatin1Char('\n') + engines + QLatin1Char('\n') + shortcutReport(environment)
                    + QLatin1Char('\n') + typingLine(environment, defaults)
                    + QLatin1Char('\n'))
                       .toUtf8()
                       .constData(),
                   stdout);
        return 0;
    }

    if (commandLine.mode == CommandLine::Mode::Toggle) {
        QCoreApplication app(argc, argv);
        return SingleInstance::forward(SingleInstance::Command::Toggle);
    }
    if (commandLine.mode == CommandLine::Mode::Cancel) {
        QCoreApplication app(argc, argv);
        return SingleInstance::forward(SingleInstance::Command::Cancel);
    }
    if (commandLine.mode == CommandLine::Mode::Last)
        return printLastDictation(RecentDictations::defaultPath(),
                                  defaults.value(QStringLiteral("keepRecent"), true).toBool());

    // The tray application needs a display; the Qt platform follows the session
    // rather than whichever plugin happens to be installed.
    const DisplaySession session = DisplaySession::from(environment);
    if (!session.anyDisplay()) {
        std::fprintf(stderr, "%s\n", DisplaySession::noDisplayMessage());
        return 1;
    }
    if (const QByteArray platform = session.qtPlatform(); !platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnik"));
    QApplication::setDesktopFileName(QStringLiteral(TARNIK_APP_ID));
    // A tray application: closing the setup window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (!instance.claim()) {
        if (!instance.error().isEmpty()) {
            std::fprintf(stderr, "tarnik: %s\n", instance.error().toLocal8Bit().constData());
            return 1;
        }
        return SingleInstance::forward(SingleInstance::Command::Show);
    }

    QuitOnSignal quitOnSignal;
    Delegate delegate(values, defaults, commandLine.autostart,
                      DelegateParts::real(values));
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &Delegate::stopForQuit);
    QObject::connect(&instance, &SingleInstance::showRequested, &delegate, &Delegate::showSetup);
    QObject::connect(&instance, &SingleInstance::toggleRequested, &delegate, &Delegate::toggle);
    QObject::connect(&instance, &SingleInstance::cancelRequested, &delegate, &Delegate::cancel);
    delegate.start();
    const int status = app.exec();
    delegate.stopForQuit();
    return status;
}
