#pragma once
/// Scrivel's file and descriptor handling, in plain system calls: whole reads and
/// writes that survive interrupted calls, and a file replaced atomically (a reader
/// sees the old content or the new, never half). Failures are reported by value,
/// never thrown: Scrivel must print its answer whatever the files do.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace PosixFiles {

/// Everything up to the end of `fd`; none on a read error.
std::optional<QByteArray> readAll(int fd);
/// All of `bytes` to `fd`; false on a write error.
bool writeAll(int fd, QByteArrayView bytes);
/// The content of the file at `path`; none when it cannot be opened or read. With
/// `followLinks` false a symbolic link in the last place is not opened.
std::optional<QByteArray> readFile(const QByteArray &path, bool followLinks = true);
/// An entry of any kind at `path`, a dangling symbolic link included.
bool entryExists(const QByteArray &path);
/// Writes a temporary entry beside `path` (mode 0600) and renames it into place.
/// False, with the temporary entry removed, when any step failed.
bool writeAtomically(const QByteArray &path, QByteArrayView bytes);

} // namespace PosixFiles
