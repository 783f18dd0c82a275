#pragma once
/// What the speech engine's configuration gives it besides the models: the user's
/// vocabulary (the speech hint and the corrections) and the typing plan (drivers,
/// keyboard layout, paste). The engine reads its configuration only when it starts,
/// so a change to either is written into the file and the engine restarted, never
/// under a dictation: a change made while one runs waits for its end. Owns the
/// vocabulary file, the typing plan and its periodic check. Main thread only.

#include "supervisor/managedconfig.h"
#include "supervisor/statusline.h"
#include "supervisor/typingplan.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class EngineLog;
class QSettings;
class QTimer;
class SpeechEngine;
class VocabularyFile;
struct ProcessValues;

class EngineConfig final : public QObject {
    Q_OBJECT

public:
    /// `vocabularyPath` and `typingFacts` are the owner's, read at each use.
    EngineConfig(ProcessValues &values, QSettings &settings, SpeechEngine &speech, const QString &vocabularyPath,
                 const std::function<std::optional<TypingPlan::Facts>()> &typingFacts, QObject *parent = nullptr);
    ~EngineConfig() override;

    void setLog(std::shared_ptr<EngineLog> log) { m_log = std::move(log); }
    /// Dictation is ready: changes restart the engine. Cleared by a stop.
    void setReady(bool ready);
    /// Seam, filled by the owner: a stop was made.
    std::function<bool()> stopping;

    // ---- The vocabulary ---------------------------------------------------------------
    /// The vocabulary file, read and watched from its first use on.
    VocabularyFile &vocabulary();
    /// The vocabulary's path as the engines' environment gives it to Scrivel.
    QString vocabularyFilePath() const;
    /// An edited configuration keeps the vocabulary from the speech engine.
    bool vocabularyLeftOut() const { return m_vocabularyLeftOut; }

    // ---- Typing -----------------------------------------------------------------------
    std::chrono::milliseconds typingInterval{std::chrono::seconds(30)};
    const std::optional<TypingPlan::Plan> &typingPlan() const { return m_typingPlan; }
    /// Gathers the facts again (on this thread) and applies them.
    void checkTyping();
    /// Looks at the facts again every typingInterval, off the main thread.
    void watchTyping();
    void endTypingWatch();
    bool clipboardFallback() const;
    void setClipboardFallback(bool on);
    bool pasteWords() const;
    void setPasteWords(bool on);
    /// How the words leave Tarnik with the configuration the engine runs with.
    StatusFacts::Typing typingFact() const;

    // ---- The file and the restarts ------------------------------------------------------
    /// Writes or keeps the configuration with the vocabulary and the plan as they are now.
    ManagedConfig::Action write();
    /// The configuration the engine runs with no longer gives it what is due.
    bool outdated() const;
    /// Marks a restart due when the configuration is outdated, and makes it if idle.
    void restartIfOutdated();
    /// Restarts the speech engine if one is due and no dictation runs; otherwise it
    /// stays due for the end of the dictation.
    void restartIfIdle();
    void cancelRestart() { m_restartPending = false; }

signals:
    void typingChanged();
    /// Something the ready line shows changed (the vocabulary left out, the clipboard).
    void changed();
    /// The configuration could not be written: the sentence says why and what to do.
    void writeFailed(const QString &sentence);

private:
    std::optional<TypingPlan::Plan> planTyping(std::optional<TypingPlan::Facts> facts) const;
    void applyTyping(const std::optional<TypingPlan::Facts> &facts);
    void checkTypingInBackground();
    QCoro::Task<> restart();

    ProcessValues &m_values;
    QSettings &m_settings;
    SpeechEngine &m_speech;
    const QString &m_vocabularyPath;
    const std::function<std::optional<TypingPlan::Facts>()> &m_typingFacts;
    std::shared_ptr<EngineLog> m_log;
    bool m_ready = false;

    VocabularyFile *m_vocabulary = nullptr;
    QStringList m_configVocabulary;  // the vocabulary block the configuration was last asked to hold
    bool m_vocabularyLeftOut = false;
    bool m_restartPending = false;

    std::optional<TypingPlan::Plan> m_typingPlan;
    std::optional<TypingPlan::Plan> m_configTyping;  // the plan the configuration was last asked to hold
    QTimer *m_typingTimer = nullptr;
    // One gathering at a time; waited for when this object goes, so a gathering never
    // outlives the facts function it calls.
    std::unique_ptr<QThreadPool> m_typingPool;
    bool m_typingGathering = false;
};
