#pragma once
/// The key that keeps the completion server private to this user. Tarnik makes a
/// new one for every server it starts, hands the server the file that holds it
/// (never the key itself: every account can read a process's command line), and
/// sends it with each of its own requests; Scrivel reads the same file. The file
/// lives in the private runtime directory with mode 0600 and is removed when the
/// server is stopped.

#include <QByteArray>
#include <QString>

namespace ServerKeyFile {

/// 32 bytes from the system's random source, as 64 lowercase hexadecimal digits.
QByteArray make();
/// Puts the key and a line end into the file with mode 0600, replacing whatever
/// was there in one step; creates a missing parent directory with mode 0700.
/// Throws SystemError with a sentence for the user.
void write(const QString &path, const QByteArray &key);
/// The key in the file (see ServerKeyReader::read, which Scrivel uses too).
QByteArray read(const QString &path);

} // namespace ServerKeyFile
