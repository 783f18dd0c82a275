#pragma once
/// `tarnik --last`: prints the newest kept dictation to standard output, or says in
/// a sentence on standard error why there is none. Needs no running copy: the kept
/// dictations are a file in the user's runtime directory.

#include <QString>

/// Returns the exit status: 0 when an entry was printed, 1 when there is none.
int printLastDictation(const QString &path, bool keeping);
