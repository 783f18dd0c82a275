#pragma once
/// The engine's daemon as the double plays it: "loads" for a while, says "idle"
/// in its state file, and takes record commands (toggle, start, stop, cancel) over a
/// Unix socket next to that file. A recording ends in "transcribing": the next
/// transcript of the test's queue goes through the post-process command, then the
/// state says "outputting" while the text is "typed" into the test's file (and on
/// request with XTEST key events into the focused X window), or put on the
/// "clipboard" when the driver order leaves nothing else. A cancel drops the
/// recording or the transcription, whatever stage it has reached, goes back to idle
/// at once and types nothing.

#include "engineconfig.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class Daemon final : public QObject {
    Q_OBJECT
public:
    explicit Daemon(EngineConfig config, QObject *parent = nullptr);
    /// Starts listening and loading; false (with a message on stderr) when it cannot.
    bool start();

    /// The socket the toggle command talks to, beside the state file.
    static QString socketPath(const QString &runtimeDirectory);

private:
    void loaded();
    void onConnection();
    /// Answers one record command: "ok", or "busy: STATE" when it does not apply now.
    QString record(const QString &command);
    void endRecording();
    // Each stage goes on only while its dictation is the current one: a cancel, which
    // moves on to the next number, drops whatever is still on its way.
    void transcribe(int dictation);
    void output(const QString &text, int dictation);
    void setState(const QString &state);
    static QString nextTranscript();
    void type(const QString &text);
    /// The first driver of the order that works here; empty when none does (or
    /// the configuration names no order).
    QString chosenDriver() const;

    EngineConfig m_config;
    QLocalServer *m_server = nullptr;
    QString m_state;  // "loading", then "idle", "recording", "transcribing", "outputting"
    int m_dictation = 0;  // numbers the dictations; the current one's stages may go on
    QString m_stage;      // "transcribing", "post-process" or "outputting", for the log
};
