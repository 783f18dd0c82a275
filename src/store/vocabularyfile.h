#pragma once
/// The vocabulary file as tarnik holds it: its text, what it says (entries, broken
/// lines, entries the speech engine cannot take), and the edits the setup window
/// makes. It watches the file, so edits made by hand elsewhere are picked up; every
/// change, from either side, ends in one `changed` signal. Main thread only.

#include "vocabulary/enginevocabulary.h"
#include "vocabulary/vocabularylist.h"

#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

class VocabularyFile final : public QObject {
    Q_OBJECT
public:
    /// Reads `path` at once and starts watching it (and its directory, since an
    /// editor's save replaces the file).
    explicit VocabularyFile(QString path = VocabularyList::defaultPath(), QObject *parent = nullptr);
    ~VocabularyFile() override;

    const QString &path() const { return m_path; }
    /// The file's text as last read (empty when there is no file).
    const QString &text() const { return m_text; }
    /// Every entry the file holds, in file order (refused ones included).
    const QList<VocabularyEntry> &entries() const { return m_parsed.entries; }
    /// What reaches the engine and Scrivel: accepted entries, hint, corrections.
    const EngineVocabulary::Built &built() const { return m_built; }
    /// Broken lines, then refused entries, each with its line; plus a line-0 problem
    /// when the file cannot be read.
    QList<VocabularyProblem> problems() const;
    /// "12 of 15 words fit in the speech hint." style line for the setup window.
    QString hintSummary() const;

    // Edits through the window. Each writes the file atomically and re-reads it;
    // on failure it returns the sentence to show and the file is as it was. An
    // edit whose line does not parse is refused with parseLine's sentence.
    std::optional<QString> add(const QString &line);
    std::optional<QString> replace(int line, const QString &newLine);
    std::optional<QString> remove(int line);

    /// Creates an empty file with a comment that explains the format, when there is
    /// none, so an editor has something to open. Returns the failure sentence, if any.
    std::optional<QString> ensureExists();

    /// Reads the file again now (the watcher calls this, debounced).
    void reload();

signals:
    /// The text changed (by the window or by hand); entries, built and problems are new.
    void changed();

private:
    std::optional<QString> store(const QString &text);
    /// Reads the file into `current` when it still holds what was shown; otherwise
    /// reloads and returns the sentence that refuses the edit.
    std::optional<QString> readAsShown(QString &current);
    void watch();

    QString m_path;
    QString m_text;
    QString m_readError;
    VocabularyList::Parsed m_parsed;
    EngineVocabulary::Built m_built;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_debounce = nullptr;
};
