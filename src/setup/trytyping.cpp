/*
 * Checks typing end to end inside its own window. start brings the window forward and waits until
 * it is active and its field has focus. It then runs the plan's driver to type or paste sentence()
 * into that field, watches what arrives and compares it with sentence(). Each start bumps m_run,
 * and every timer and process callback captures that number and does nothing once a newer run has
 * begun. For paste plans the user's clipboard text is saved once and given back in conclude or the
 * destructor. conclude shows the outcome, colours it green only for an exact match, re-enables Try
 * Again and emits finished.
 */
#include "setup/trytyping.h"

#include "platform/typingcommand.h"
#include "platform/typingdrivers.h"
#include "setup/setuppalette.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kActivationPause = 50;  // ms between checks for the active window

/// The first place two texts differ, as "expected X, got Y" with a few characters
/// of context.
QString difference(const QString &expected, const QString &typed)
{
    // Counts the shared prefix: for "abcdef" and "abXdef" the loop stops with at equal to 2.
    qsizetype at = 0;
    while (at < expected.size() && at < typed.size() && expected[at] == typed[at])
        ++at;
    // Quotes up to six characters from the first difference, or says "nothing" when that text ends
    // there, as when the typed text is a shorter prefix.
    const auto piece = [at](const QString &text) {
        const QString part = text.mid(at, 6);
        return part.isEmpty() ? QStringLiteral("nothing") : QLatin1Char('"') + part + QLatin1Char('"');
    };
    // The context is at most the last eight matching characters. For expected "hello world" and
    // typed "hello wurld", at is 7, so the result is: after "hello w" it should read "orld" but
    // reads "urld".
    return QStringLiteral("after \"%1\" it should read %2 but reads %3")
        .arg(expected.left(at).right(8), piece(expected), piece(typed));
}

} // namespace

QString TryTyping::sentence()
{
    // Mixes non-ASCII letters, an en dash, a currency sign and punctuation, so a layout mismatch
    // or a driver that drops characters shows up as a difference.
    return QStringLiteral("Zürich: größer, 1–2 €; yes/zéro");
}

TryTyping::TryTyping(TypingPlan::Plan plan, QProcessEnvironment environment, QWidget *parent)
    : QWidget(parent, Qt::Window), m_plan(std::move(plan)), m_environment(std::move(environment))
{
    setWindowTitle(QStringLiteral("Try typing"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("Tarnik types a sentence into this field the way dictation will. "
                                            "Leave the focus here until it is done."),
                             this);
    intro->setWordWrap(true);
    column->addWidget(intro);
    m_field = new QLineEdit(this);
    m_field->setMinimumWidth(360);
    column->addWidget(m_field);
    m_result = new QLabel(this);
    m_result->setWordWrap(true);
    m_result->setTextFormat(Qt::PlainText);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_result);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_again = new QPushButton(QStringLiteral("Try Again"), this);
    m_again->setAutoDefault(false);
    // Enabled again only by conclude, once a run has an outcome.
    m_again->setEnabled(false);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setAutoDefault(false);
    buttons->addWidget(m_again);
    buttons->addWidget(close);
    column->addLayout(buttons);
    connect(m_again, &QPushButton::clicked, this, &TryTyping::start);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

TryTyping::~TryTyping()
{
    // Only a driver that is still running is stopped. Disconnecting first keeps its finished and
    // error handlers from reaching a window that is being destroyed. The driver gets terminate, up
    // to 3 s to end, then kill.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
    // Gives the clipboard back when the window goes away before conclude could.
    if (m_savedClipboard)
        QGuiApplication::clipboard()->setText(*m_savedClipboard);
}

void TryTyping::start()
{
    // A new number makes every pending timer and process callback of the previous run return
    // without effect.
    ++m_run;
    // Stops an arrival watch left from an earlier run, so it cannot conclude this one.
    delete m_arrival;
    m_arrival = nullptr;
    m_again->setEnabled(false);
    m_field->clear();
    SetupPalette::setTextColour(m_result, SetupPalette::secondary(this));
    const QString driver = m_plan.driver();
    // An empty driver means the plan has nothing that types; the plan's line is reported as a
    // non-exact outcome.
    if (driver.isEmpty()) {
        conclude(QStringLiteral("Nothing can type into other windows here, so there is nothing to try: ")
                     + m_plan.line(),
                 false);
        return;
    }
    m_result->setText((m_plan.paste ? QStringLiteral("Pasting through %1…") : QStringLiteral("Typing through %1…"))
                          .arg(driver));
    show();
    raise();
    activateWindow();
    m_field->setFocus(Qt::OtherFocusReason);
    // The number of checks is activationLimit's count divided by the 50 ms pause; for example, a
    // count of 2000 gives 40 checks.
    waitForActivation(static_cast<int>(activationLimit.count() / kActivationPause));
}

void TryTyping::waitForActivation(int checksLeft)
{
    // Keys sent before the desktop has given this window the focus land elsewhere.
    if (isActiveWindow() && m_field->hasFocus()) {
        // A moment more: on Wayland the keyboard focus can follow the activation.
        const int run = m_run;
        QTimer::singleShot(300, this, [this, run] {
            if (run == m_run)
                runDriver();
        });
        return;
    }
    if (checksLeft <= 0) {
        conclude(QStringLiteral("This window did not get the keyboard focus, so nothing was typed. Click into the "
                                "field and choose Try Again."),
                 false);
        return;
    }
    const int run = m_run;
    QTimer::singleShot(kActivationPause, this, [this, run, checksLeft] {
        if (run == m_run)
            waitForActivation(checksLeft - 1);
    });
}

void TryTyping::runDriver()
{
    const QString driver = m_plan.driver();
    // Looked up again at run time, so a driver removed since the plan was made is reported instead
    // of run.
    const QString executable = TypingDrivers::find(driver, m_environment);
    if (executable.isEmpty()) {
        conclude(QStringLiteral("%1 is not installed any more: install it, or reopen the setup window to see what "
                                "types now.")
                     .arg(driver),
                 false);
        return;
    }
    std::optional<TypingCommand::Run> run;
    // A paste plan sets the clipboard only when pasteKeys built a command; a typing plan hands the
    // sentence itself to forDriver.
    if (m_plan.paste) {
        run = TypingCommand::pasteKeys(driver, executable, m_plan, m_environment);
        if (run) {
            QClipboard *clipboard = QGuiApplication::clipboard();
            // Saved only once: a save still held from an earlier run is kept, so the test sentence
            // never replaces the user's text.
            if (!m_savedClipboard)
                m_savedClipboard = clipboard->text();
            clipboard->setText(sentence());
        }
    } else {
        run = TypingCommand::forDriver(driver, executable, m_plan, sentence(), m_environment);
    }
    if (!run) {
        conclude(QStringLiteral("Tarnik cannot run %1 for a try.").arg(driver), false);
        return;
    }
    // Kept in m_process so that driverEnded can read its error output and the destructor can stop
    // it.
    auto *process = new QProcess(this);
    m_process = process;
    process->setProgram(run->program);
    process->setArguments(run->arguments);
    process->setProcessEnvironment(run->environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    const int number = m_run;
    // Every ended process is deleted later, but only the current run reports. Any exit other than
    // a normal one counts as crashed.
    connect(process, &QProcess::finished, this, [this, process, number](int exitCode, QProcess::ExitStatus status) {
        process->deleteLater();
        if (number == m_run)
            driverEnded(exitCode, status != QProcess::NormalExit);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, number](QProcess::ProcessError error) {
        // Only a failure to start ends the run here; for other errors the finished signal reports
        // the outcome.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        if (number == m_run)
            conclude(QStringLiteral("%1 could not be started: %2.").arg(m_plan.driver(), process->errorString()), false);
    });
    process->start();
    // Input is written only when the command carries some; closing the channel lets a driver that
    // reads standard input see its end.
    if (!run->input.isEmpty())
        process->write(run->input);
    process->closeWriteChannel();
    // A driver that hangs (a portal dialog nobody answers) is ended: 15, then 9.
    QTimer::singleShot(driverLimit, process, [process] {
        if (process->state() == QProcess::NotRunning)
            return;
        process->terminate();
        QTimer::singleShot(3000, process, [process] {
            if (process->state() != QProcess::NotRunning)
                process->kill();
        });
    });
}

void TryTyping::driverEnded(int exitCode, bool crashed)
{
    if (crashed || exitCode != 0) {
        // Only the last line of standard error, cut to 200 characters, is added. For exit code 1
        // and stderr "x\ny" the message reads "... failed (exit status 1): y. ..."
        QString errors = QString::fromUtf8(m_process ? m_process->readAllStandardError() : QByteArray()).trimmed();
        errors = errors.section(QLatin1Char('\n'), -1).left(200);
        conclude(QStringLiteral("%1 failed (%2)%3. Check that it can type in this session.")
                     .arg(m_plan.driver(),
                          crashed ? QStringLiteral("it crashed or was ended")
                                  : QStringLiteral("exit status %1").arg(exitCode),
                          errors.isEmpty() ? QString() : QStringLiteral(": ") + errors),
                 false);
        return;
    }
    // A clean exit does not prove the keys have arrived, so the field is watched before judging.
    watchArrival();
}

void TryTyping::watchArrival()
{
    // The keys may still be on their way through the display server: wait until the
    // field holds the sentence or has stopped changing.
    m_lastSeen = m_field->text();
    m_arrivalStart = m_stillSince = QDateTime::currentMSecsSinceEpoch();
    m_arrival = new QTimer(this);
    m_arrival->setInterval(50);
    connect(m_arrival, &QTimer::timeout, this, [this] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString text = m_field->text();
        if (text != m_lastSeen) {
            m_lastSeen = text;
            m_stillSince = now;
        }
        // Done when the field holds the sentence, when non-empty text has not changed for settle,
        // or when arrivalLimit has passed since the watch began. An empty field waits the full
        // limit.
        const bool done = text == sentence() || (!text.isEmpty() && now - m_stillSince >= settle.count())
                          || now - m_arrivalStart >= arrivalLimit.count();
        if (!done)
            return;
        delete m_arrival;
        m_arrival = nullptr;
        conclude(verdict(text, m_plan), text == sentence());
    });
    m_arrival->start();
}

QString TryTyping::verdict(const QString &typed, const TypingPlan::Plan &plan)
{
    // One of three verdicts: exact, nothing arrived, or changed, with the first difference and the
    // plan's keyboard layout.
    if (typed == sentence())
        return QStringLiteral("The sentence arrived exactly: %1 %2 right here.")
            .arg(plan.driver(), plan.paste ? QStringLiteral("pastes") : QStringLiteral("types"));
    if (typed.isEmpty())
        return QStringLiteral("Nothing arrived: %1 ran but its keys did not reach this window. Try another driver "
                              "(see Typing in the README).")
            .arg(plan.driver());
    // The layout reads "not known" when the plan records none; any variant is added in
    // parentheses.
    QString layout = plan.dotoolLayout.isEmpty() ? QStringLiteral("not known") : plan.dotoolLayout;
    if (!plan.dotoolVariant.isEmpty())
        layout += QLatin1Char('(') + plan.dotoolVariant + QLatin1Char(')');
    return QStringLiteral("The sentence arrived changed: %1. Check that your keyboard layout (%2 as Tarnik read it) "
                          "is the one you type with.")
        .arg(difference(sentence(), typed), layout);
}

void TryTyping::conclude(const QString &outcome, bool exact)
{
    // The user's clipboard comes back, as the engine gives it back after pasting.
    if (m_savedClipboard) {
        QGuiApplication::clipboard()->setText(*m_savedClipboard);
        // Reset, so neither a later conclude nor the destructor restores it a second time.
        m_savedClipboard.reset();
    }
    m_result->setText(outcome);
    SetupPalette::setTextColour(m_result, exact ? SetupPalette::green() : SetupPalette::red());
    m_again->setEnabled(true);
    // Carries true only when the sentence arrived exactly.
    emit finished(exact);
}
