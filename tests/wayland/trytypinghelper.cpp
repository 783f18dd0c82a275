// Runs "Try typing" as the setup window does, inside whatever session it is started
// in: gathers the session's typing facts, prints the plan's sentence, tries the
// chosen driver and prints the outcome. Exits 0 when the sentence arrived exactly,
// 1 when it did not, 2 when no outcome came within the time limit.

#include "platform/displaysession.h"
#include "platform/typingfacts.h"
#include "setup/trytyping.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    // The platform the tray application would pin in this session (whatever the test
    // run asks of its own windows).
    qunsetenv("QT_QPA_PLATFORM");
    if (const QByteArray platform = DisplaySession::current().qtPlatform(); !platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    const TypingPlan::Plan plan = TypingPlan::plan(TypingFacts::gather());
    std::printf("%s\n(Qt platform %s)\n", plan.sentence.toUtf8().constData(),
                QGuiApplication::platformName().toUtf8().constData());
    std::fflush(stdout);
    auto *window = new TryTyping(plan);
    QObject::connect(window, &TryTyping::finished, &app, [window](bool exact) {
        std::printf("%s\n", window->result()->text().toUtf8().constData());
        std::fflush(stdout);
        QCoreApplication::exit(exact ? 0 : 1);
    });
    QTimer::singleShot(15000, &app, [] {
        std::printf("no outcome within 15 seconds\n");
        QCoreApplication::exit(2);
    });
    window->start();
    const int status = app.exec();
    delete window;
    return status;
}
