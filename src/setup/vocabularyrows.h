#pragma once
/// The rows of the setup window's vocabulary list: every line of the file that holds
/// an entry, or tries to and is broken, with its line number. One row per line, not
/// per entry: two lines with the same spelling are one entry to the engine, but the
/// window edits and removes lines, so each keeps its own row. No I/O.

#include <QList>
#include <QString>

struct VocabularyRow {
    int line = 0;        // 1-based line of the file
    QString text;        // "Spelling" or "heard, heard -> Spelling"; a broken line as written
    bool broken = false; // the line does not read as an entry

    bool operator==(const VocabularyRow &other) const = default;
};

namespace VocabularyRows {

/// Blank lines and comments make no row; every other line makes one.
QList<VocabularyRow> fromText(const QString &text);

} // namespace VocabularyRows
