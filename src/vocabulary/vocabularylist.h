#pragma once
/// The user's vocabulary: one plain-text file, "vocabulary.txt" beside Tarnik's
/// settings, read by tarnik (to edit it and to hand it to the speech engine) and by
/// Scrivel (to spell the words in the cleanup). Both read it with this code, so the
/// two never disagree about what the file says.
///
/// The format, one entry a line:
///   # a comment (only at the start of a line: "C#" is a word)
///   Kubernetes                               a word or phrase as it should be written
///   cooper netties, cube netties -> Kubernetes   heard forms, then the wanted spelling
/// Blank lines are ignored. Each spelling and heard form holds at most 40 characters
/// and 4 words, and a line at most 64 heard forms. The cleanup model's special
/// tokens ("<|...|>", think tags) are left out of spellings and heard forms. Every
/// good line is one entry, so an editor can show and change it as it stands; lines
/// with the same spelling are joined later, for the engine and Scrivel. A broken
/// line is reported with its number and skipped; the rest counts.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct VocabularyEntry {
    QString spelling;       // as it should be written
    QStringList heardForms; // what the recogniser writes instead; may be empty
    int line = 0;           // 1-based line of the file where the entry starts; 0 when not from a file

    bool operator==(const VocabularyEntry &other) const = default;
};

/// Something wrong with one line (or, with line 0, with the whole file): a whole
/// sentence for the setup window that says what to change.
struct VocabularyProblem {
    int line = 0;
    QString sentence;

    bool operator==(const VocabularyProblem &other) const = default;
};

namespace VocabularyList {

constexpr int maxCharacters = 40; // per spelling or heard form
constexpr int maxWords = 4;       // per spelling or heard form
constexpr int maxHeardForms = 64; // per line; more go on further lines with the same spelling

struct Parsed {
    QList<VocabularyEntry> entries; // one per good line, in file order
    QList<VocabularyProblem> problems;
};

/// Reads the file's text. Never fails: broken lines become problems.
Parsed parse(const QString &text);

/// Reads one line as the editor's add or edit field would: the entry, or none with
/// `problem` set to the sentence that explains why (no line number in it).
std::optional<VocabularyEntry> parseLine(const QString &line, QString *problem = nullptr);

/// The line that writes an entry back: "Spelling", or "heard, heard -> Spelling".
QString lineFor(const VocabularyEntry &entry);

// Edits of the file's text that keep every other line (comments, broken lines and
// all) as the user wrote it. Lines are 1-based; a line out of range leaves the text
// as it is.
QString withLineReplaced(const QString &text, int line, const QString &newLine);
QString withLineRemoved(const QString &text, int line);
QString withLineAdded(const QString &text, const QString &newLine);

/// $XDG_CONFIG_HOME/Tarnik/vocabulary.txt (~/.config when the variable is unset).
QString defaultPath();

/// The file's text; an empty text when there is no file. None, with `error` set to
/// a sentence, when it exists but cannot be read or is not UTF-8.
std::optional<QString> read(const QString &path, QString *error = nullptr);

/// Writes atomically (temporary file renamed into place), the file 0600 and a new
/// directory 0700. False, with `error` set to a sentence, on failure; the old file
/// is then untouched.
bool write(const QString &path, const QString &text, QString *error = nullptr);

} // namespace VocabularyList
