#pragma once
/// Reading the completion server's key file, alike in tarnik (its own requests) and
/// Scrivel (whose parent names the file in "TARNIK_LLAMA_KEY_FILE"), and the header
/// that carries the key. Qt Core only.

#include <QByteArray>

namespace ServerKeyReader {

/// The key in the file at `path`: its first line, trimmed, read from at most the
/// first 4 KiB. Empty (no key) when the path is empty, the file is missing,
/// unreadable, a link or not a regular file, or its first line is blank or holds
/// bytes a header cannot carry.
QByteArray read(const QByteArray &path);

/// The value of the Authorization header for `key` ("Bearer <key>"); for no key a
/// null array, which QNetworkRequest::setRawHeader takes as "no such header".
QByteArray bearer(const QByteArray &key);

} // namespace ServerKeyReader
