/*
 * Keeps an in-memory copy of a vocabulary text file, its parse and the engine vocabulary built
 * from it, and keeps all three in step with the file on disk. Edits from the window go through
 * store, which writes the file and then calls reload. Changes made by hand reach reload through a
 * file-system watcher: its fileChanged and directoryChanged signals restart a single-shot timer,
 * so a burst of events ends in one read. reload re-parses and emits changed only when the text or
 * the read error differs from what is held. replace and remove first check that the file still
 * holds the held text, because their line numbers refer to it.
 */
#include "store/vocabularyfile.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace {

// Editors save in bursts (a temporary file, a rename, a permission change); the
// file is read once they are done.
constexpr int kDebounceMilliseconds = 250;

// Written as the whole content by ensureExists when no file exists, so an editor opened on the
// path finds the format explained.
const QString kHeader = QStringLiteral(
    "# Your words for Tarnik: names, jargon and product words, one a line.\n"
    "#\n"
    "# A word or phrase as it should be written:\n"
    "#   Kubernetes\n"
    "#   Jen Alvarez\n"
    "# Or what the speech engine writes instead, then \"->\" and the spelling you want\n"
    "# (several heard forms separated by commas):\n"
    "#   cooper netties, cube netties -> Kubernetes\n"
    "#\n"
    "# At most 40 characters and 4 words each. Lines starting with # are comments.\n"
    "# Tarnik picks up this file when you save it.\n");

// Returned by readAsShown when the file on disk differs from m_text. reload has already run by
// then, so the list the window shows is the new one.
const QString kChangedMeanwhile =
    QStringLiteral("The vocabulary file was changed outside Tarnik just now; check the list and make the change again.");

} // namespace

VocabularyFile::VocabularyFile(QString path, QObject *parent) : QObject(parent), m_path(std::move(path))
{
    // Both the timer and the watcher are parented to this, so Qt deletes them with the object.
    // Every watcher signal restarts the timer: events 100 ms apart keep pushing the read back, and
    // it fires 250 ms after the last one.
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMilliseconds);
    connect(m_debounce, &QTimer::timeout, this, &VocabularyFile::reload);

    m_watcher = new QFileSystemWatcher(this);
    // qOverload<> picks the argument-less start(), so the path that fired is dropped; reload
    // always reads m_path.
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_debounce, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_debounce, qOverload<>(&QTimer::start));

    QString error;
    // Runs the same steps as reload but without the comparison or the changed signal, since no one
    // can be connected to this object yet.
    const std::optional<QString> text = VocabularyList::read(m_path, &error);
    m_text = text.value_or(QString());
    // A failed read becomes empty text plus an error sentence, which problems() reports as a
    // line-0 problem.
    m_readError = text ? QString() : error;
    m_parsed = VocabularyList::parse(m_text);
    m_built = EngineVocabulary::build(m_parsed.entries);
    watch();
}

VocabularyFile::~VocabularyFile() = default;

QList<VocabularyProblem> VocabularyFile::problems() const
{
    QList<VocabularyProblem> all;
    if (!m_readError.isEmpty())
        all.append(VocabularyProblem{0, m_readError});
    all += m_parsed.problems;
    all += m_built.refused;
    return all;
}

QString VocabularyFile::hintSummary() const
{
    const auto accepted = m_built.accepted.size();
    const int fit = m_built.hintEntries;
    // An accepted count of zero is split into two cases: an empty list, and a list where every
    // entry was refused.
    if (accepted == 0) {
        if (m_parsed.entries.isEmpty())
            return QStringLiteral("The list is empty; words you add go into the speech hint.");
        return QStringLiteral("No word is in the speech hint, since the speech engine cannot take any of the "
                              "entries; see the problems listed.");
    }
    // Example: 15 accepted entries with hintEntries 12 skips this branch and gives "12 of 15 words
    // fit…".
    if (fit == accepted)
        return accepted == 1 ? QStringLiteral("The one word fits in the speech hint.")
                             : QStringLiteral("All %1 words fit in the speech hint.").arg(accepted);
    return QStringLiteral("%1 of %2 words fit in the speech hint; the others are still spelled as listed.")
        .arg(fit)
        .arg(accepted);
}

// Appending depends on no line number, so add skips readAsShown and works on whatever the file
// holds now, including hand edits not yet loaded. The written line is lineFor(entry), not the raw
// input.
std::optional<QString> VocabularyFile::add(const QString &line)
{
    QString problem;
    const std::optional<VocabularyEntry> entry = VocabularyList::parseLine(line, &problem);
    if (!entry)
        return problem;
    QString error;
    const std::optional<QString> current = VocabularyList::read(m_path, &error);
    if (!current)
        return error;
    return store(VocabularyList::withLineAdded(*current, VocabularyList::lineFor(*entry)));
}

std::optional<QString> VocabularyFile::replace(int line, const QString &newLine)
{
    QString problem;
    const std::optional<VocabularyEntry> entry = VocabularyList::parseLine(newLine, &problem);
    if (!entry)
        return problem;
    QString current;
    if (const std::optional<QString> refusal = readAsShown(current))
        return refusal;
    return store(VocabularyList::withLineReplaced(current, line, VocabularyList::lineFor(*entry)));
}

std::optional<QString> VocabularyFile::remove(int line)
{
    QString current;
    if (const std::optional<QString> refusal = readAsShown(current))
        return refusal;
    return store(VocabularyList::withLineRemoved(current, line));
}

// A read failure returns the error without reloading. Only a successful read that differs from
// m_text triggers the reload.
std::optional<QString> VocabularyFile::readAsShown(QString &current)
{
    QString error;
    const std::optional<QString> text = VocabularyList::read(m_path, &error);
    if (!text)
        return error;
    // Line numbers refer to the text the window shows; a hand edit it has not seen
    // yet may have moved the lines.
    if (*text != m_text) {
        // The reload emits changed, so the window shows the new text before the user retries.
        reload();
        return kChangedMeanwhile;
    }
    current = *text;
    return std::nullopt;
}

std::optional<QString> VocabularyFile::ensureExists()
{
    // An existing file is left untouched, even if it is empty.
    if (QFileInfo::exists(m_path))
        return std::nullopt;
    return store(kHeader);
}

void VocabularyFile::reload()
{
    // Drops a pending debounced read, since this one reads now. Watcher events caused by store's
    // own write still start the timer later, but the comparison below makes that later read
    // silent.
    m_debounce->stop();
    QString error;
    const std::optional<QString> text = VocabularyList::read(m_path, &error);
    // An unreadable file gives the engine nothing; the window shows why.
    const QString newText = text.value_or(QString());
    const QString newError = text ? QString() : error;
    // Called before the comparison, so a file replaced with identical text is still re-added to
    // the watch.
    watch();
    if (newText == m_text && newError == m_readError)
        return;
    m_text = newText;
    m_readError = newError;
    m_parsed = VocabularyList::parse(m_text);
    m_built = EngineVocabulary::build(m_parsed.entries);
    emit changed();
}

std::optional<QString> VocabularyFile::store(const QString &text)
{
    QString error;
    // The sentence from write is preferred; the generic one is used only when write leaves the
    // error empty.
    if (!VocabularyList::write(m_path, text, &error))
        return error.isEmpty() ? QStringLiteral("The vocabulary file %1 could not be written; check that its "
                                                "folder is yours and the disk is not full.")
                                     .arg(m_path)
                               : error;
    // Makes m_text equal what was written, which the next replace or remove compares against.
    reload();
    return std::nullopt;
}

void VocabularyFile::watch()
{
    // A save that replaces the file (write a copy, rename it over) drops the old
    // file from the watch; the directory's change brings the new one in.
    const QString directory = QFileInfo(m_path).absolutePath();
    // The two lists are combined so one contains check covers both files and directories.
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    // Until the settings folder exists, its parent tells when it is made.
    const QString watchedDirectory = QFileInfo::exists(directory) ? directory : QFileInfo(directory).absolutePath();
    if (QFileInfo::exists(watchedDirectory) && !watched.contains(watchedDirectory))
        m_watcher->addPath(watchedDirectory);
    // Re-adds the file after a rename-over has dropped it from the watcher.
    if (QFileInfo::exists(m_path) && !watched.contains(m_path))
        m_watcher->addPath(m_path);
}
