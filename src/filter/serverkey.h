#pragma once
/// The key the completion server Tarnik starts asks of every request. Tarnik keeps
/// it in a private file in its runtime directory and names that file in
/// "TARNIK_LLAMA_KEY_FILE"; Scrivel sends it as "Authorization: Bearer <key>".

#include <QByteArray>

namespace ServerKey {

/// The key in the file at `path`: its first line, trimmed, read from at most the
/// first 4 KiB. Empty (no key) when the path is empty, the file is missing or
/// unreadable, or its first line is blank or holds bytes a header cannot carry.
QByteArray read(const QByteArray &path);

/// The value of the Authorization header for `key` ("Bearer <key>"); for no key a
/// null array, which QNetworkRequest::setRawHeader takes as "no such header".
QByteArray bearer(const QByteArray &key);

} // namespace ServerKey
