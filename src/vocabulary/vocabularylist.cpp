/*
 * Reads the vocabulary text into entries and problem sentences, edits single lines of that text,
 * and loads and saves the file. parse splits the text with linesOf, drops a carriage return at
 * each line's end, skips blank and comment lines, and hands every other line to entryOf, which
 * parseLine also uses, so one line typed in the editor follows the same rules as the file. The
 * withLine functions rebuild the text through linesOf and joined, so every line they do not touch
 * keeps its characters. read and write carry the text to and from disk as UTF-8 and report each
 * failure as one sentence.
 */
#include "vocabulary/vocabularylist.h"

#include "vocabulary/specialtokens.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include <sys/stat.h>

namespace VocabularyList {

namespace {

// Only the first arrow splits a line; entryOf refuses any line that holds a second one.
const QLatin1String arrow("->");

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Trims and folds every run of white space to one space, so "Jen   Alvarez" and
// "Jen Alvarez" are the same form.
QString collapsed(const QString &text)
{
    return text.simplified();
}

// Other_Control covers tab as well as the other C0 and C1 controls, so "Jen<tab>Alvarez" is
// refused rather than folded to a space. parse chops a line's final carriage return before this
// check.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// The first thing wrong with one spelling or heard form, or an empty text.
QString formProblem(const QString &form)
{
    // Counts code points rather than UTF-16 units, so a character outside the Basic Multilingual
    // Plane counts as one of the 40.
    if (form.toUcs4().size() > maxCharacters)
        return QStringLiteral("%1 is longer than %2 characters; shorten it.").arg(quoted(form)).arg(maxCharacters);
    // Forms reach here already collapsed, so single spaces separate the words: "one two three four
    // five" is 5 words and is refused.
    if (form.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() > maxWords)
        return QStringLiteral("%1 has more than %2 words; list a shorter phrase.").arg(quoted(form)).arg(maxWords);
    return QString();
}

// One line that is neither blank nor a comment.
std::optional<VocabularyEntry> entryOf(const QString &written, QString &problem)
{
    // This check runs on the line as written, before special tokens are removed, so a control
    // character inside a token still refuses the line.
    if (hasControlCharacter(written)) {
        problem = QStringLiteral("It holds a control character; remove it.");
        return std::nullopt;
    }
    // The model's special tokens would reach the cleanup prompt with the spellings;
    // they go as they go from transcripts.
    const QString line = SpecialTokens::removed(written);
    // For example, "<|im_end|>" alone is empty once tokens are removed, and a line that held only
    // blanks was already skipped as blank.
    if (line.trimmed().isEmpty()) {
        problem = QStringLiteral("It holds only the language model's special tokens, which are left out; write a "
                                 "word or phrase instead.");
        return std::nullopt;
    }
    VocabularyEntry entry;
    const qsizetype at = line.indexOf(arrow);
    if (at < 0) {
        // Without an arrow the whole line is the spelling; a comma then suggests a list written on
        // one line, so it is refused rather than read as one phrase.
        entry.spelling = collapsed(line);
        if (entry.spelling.contains(QLatin1Char(','))) {
            problem = QStringLiteral("It holds commas but no \"->\"; put one word or phrase on each line, or write "
                                     "the heard forms, then \"->\" and the spelling.");
            return std::nullopt;
        }
    } else {
        // Searches only after the first arrow, so "a->b->c" is found but "a->b" is not.
        if (line.indexOf(arrow, at + arrow.size()) >= 0) {
            problem = QStringLiteral("It has more than one \"->\"; write the heard forms, one arrow, then the spelling.");
            return std::nullopt;
        }
        entry.spelling = collapsed(line.mid(at + arrow.size()));
        if (entry.spelling.isEmpty()) {
            problem = QStringLiteral("Nothing follows \"->\"; write the wanted spelling after it.");
            return std::nullopt;
        }
        // The count is checked on the raw comma pieces before duplicates are dropped, so 65 pieces
        // are refused even when some repeat. A trailing comma, as in "a, -> B", makes an empty
        // piece that the loop refuses.
        const QStringList pieces = line.left(at).split(QLatin1Char(','));
        if (pieces.size() > maxHeardForms) {
            problem = QStringLiteral("It has more than %1 heard forms; put the rest on another line with the same "
                                     "spelling.")
                          .arg(maxHeardForms);
            return std::nullopt;
        }
        // The forms kept so far, by their folded case: a repeat is found at once.
        QSet<QString> seen;
        for (const QString &piece : pieces) {
            const QString form = collapsed(piece);
            if (form.isEmpty()) {
                problem = QStringLiteral("A heard form before \"->\" is empty; write the forms separated by commas.");
                return std::nullopt;
            }
            if (const QString wrong = formProblem(form); !wrong.isEmpty()) {
                problem = wrong;
                return std::nullopt;
            }
            // A form that is the spelling itself corrects nothing.
            if (form == entry.spelling)
                continue;
            // Duplicates are found by case folding, so in "Cube netties, cube Netties -> X" only
            // the first form is kept. A form that differs from the spelling only in case is kept,
            // because it still fixes the casing.
            const QString folded = form.toCaseFolded();
            if (!seen.contains(folded)) {
                seen.insert(folded);
                entry.heardForms.append(form);
            }
        }
    }
    // The spelling is checked only after every form has passed. When all forms equal the spelling,
    // heardForms stays empty and the entry is a plain spelling.
    if (const QString wrong = formProblem(entry.spelling); !wrong.isEmpty()) {
        problem = wrong;
        return std::nullopt;
    }
    return entry;
}

// Leading blanks are trimmed first, so "  # note" is a comment, while "C# -> C sharp" begins with
// a letter and is an entry.
bool isBlankOrComment(const QString &line)
{
    const QString trimmed = line.trimmed();
    return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'));
}

// The text's lines without their line feeds (a carriage return before one is
// dropped too), and whether the text ended with a line feed.
QStringList linesOf(const QString &text, bool *endsWithLineFeed = nullptr)
{
    // Splitting "a\nb\n" gives ["a", "b", ""]; the empty last piece is dropped, leaving ["a",
    // "b"]. Splitting "" gives [""], which drops to no lines, and "a\nb" stays ["a", "b"].
    QStringList lines = text.split(QLatin1Char('\n'));
    const bool trailing = text.endsWith(QLatin1Char('\n'));
    if (trailing || text.isEmpty())
        lines.removeLast();
    if (endsWithLineFeed)
        *endsWithLineFeed = trailing;
    return lines;
}

QString joined(const QStringList &lines)
{
    // A non-empty result always ends with a line feed, even when the original text had none; no
    // lines give an empty text.
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

Parsed parse(const QString &text)
{
    Parsed parsed;
    const QStringList lines = linesOf(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (isBlankOrComment(line))
            continue;
        // Blank and comment lines are counted too, so the number matches the line an editor shows.
        const int number = int(i + 1);
        QString problem;
        if (std::optional<VocabularyEntry> entry = entryOf(line, problem)) {
            entry->line = number;
            parsed.entries.append(std::move(*entry));
        } else {
            // Each problem gets a "Line N: " prefix; parseLine's sentences have none.
            parsed.problems.append({number, QStringLiteral("Line %1: %2").arg(number).arg(problem)});
        }
    }
    return parsed;
}

std::optional<VocabularyEntry> parseLine(const QString &line, QString *problem)
{
    QString why;
    std::optional<VocabularyEntry> entry;
    // Any line feed or carriage return is refused before the blank and comment checks, so the text
    // is always exactly one line.
    if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
        why = QStringLiteral("Write one entry at a time, on one line.");
    else if (isBlankOrComment(line))
        why = QStringLiteral("Write a word or phrase as it should be written, or the heard forms, then \"->\" and "
                             "the spelling.");
    else
        entry = entryOf(line, why);
    // problem is written only on failure, so a caller's earlier text survives a good line.
    if (!entry && problem)
        *problem = why;
    return entry;
}

QString lineFor(const VocabularyEntry &entry)
{
    if (entry.heardForms.isEmpty())
        return entry.spelling;
    // For example, heard forms ["cooper netties", "cube netties"] and spelling "Kubernetes" give
    // "cooper netties, cube netties -> Kubernetes".
    return entry.heardForms.join(QStringLiteral(", ")) + QStringLiteral(" -> ") + entry.spelling;
}

QString withLineReplaced(const QString &text, int line, const QString &newLine)
{
    bool trailing = false;
    QStringList lines = linesOf(text, &trailing);
    if (line < 1 || line > lines.size())
        return text;
    lines[line - 1] = newLine;
    return joined(lines);
}

QString withLineRemoved(const QString &text, int line)
{
    QStringList lines = linesOf(text);
    if (line < 1 || line > lines.size())
        return text;
    lines.removeAt(line - 1);
    return joined(lines);
}

QString withLineAdded(const QString &text, const QString &newLine)
{
    QStringList lines = linesOf(text);
    // The new line follows the last one: "a" becomes "a\nnew\n", and an empty text becomes
    // "new\n".
    lines.append(newLine);
    return joined(lines);
}

QString defaultPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is to be ignored, as the XDG base directories say.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Tarnik/vocabulary.txt");
}

std::optional<QString> read(const QString &path, QString *error)
{
    const QFileInfo info(path);
    // A missing path is an empty list. A dangling symlink does not count as missing and fails
    // below as not a regular file.
    if (!info.exists() && !info.isSymLink())
        return QString();
    const auto fail = [&](const QString &why) -> std::optional<QString> {
        if (error)
            *error = QStringLiteral("The vocabulary file %1 could not be read: %2.").arg(path, why);
        return std::nullopt;
    };
    QFile file(path);
    // Directories, devices and dangling links are refused before any attempt to open them.
    if (!info.isFile())
        return fail(QStringLiteral("it is not a regular file; move it away to start a new list"));
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString() + QStringLiteral("; check the file's permissions"));
    const QByteArray bytes = file.readAll();
    // readAll alone does not show a read error; the device's error state is checked after it.
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    // Some editors begin a UTF-8 file with a byte order mark; the decoder skips it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    // Any byte sequence that is not valid UTF-8 refuses the whole file, so no line is read with a
    // replacement character in it.
    if (decoder.hasError())
        return fail(QStringLiteral("it is not UTF-8 text; save it as UTF-8 in your editor"));
    return text;
}

bool write(const QString &path, const QString &text, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("The vocabulary file %1 could not be written: %2.").arg(path, why);
        return false;
    };
    // Every directory made here is the user's alone.
    const QString directory = QFileInfo(path).absolutePath();
    // Walks up from the target directory until it reaches a path that exists or the root, whose
    // parent is itself. Prepending orders the list from outermost to innermost; for example, with
    // only ~/.config present, the list is [~/.config/Tarnik].
    QStringList missing;
    for (QString at = directory; !QFileInfo::exists(at) && at != QFileInfo(at).absolutePath();
         at = QFileInfo(at).absolutePath())
        missing.prepend(at);
    for (const QString &made : std::as_const(missing)) {
        // Mode 0700 can only be narrowed by the umask. A failure is ignored when the directory
        // exists anyway, for example when another process made it in the meantime.
        if (::mkdir(QFile::encodeName(made).constData(), 0700) != 0 && !QFileInfo(made).isDir())
            return fail(QStringLiteral("the folder %1 could not be made").arg(made));
    }
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // Unbuffered, so a short write (a full disk) is seen here and the old file kept;
    // through the buffer it could be committed cut short.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    // The temporary file is limited to its owner before any text is written into it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write or a failed rename returns false, and the uncommitted temporary file is
    // discarded, so the old file stays as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return fail(file.errorString());
    // Set again on the final path once the rename is done.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace VocabularyList
