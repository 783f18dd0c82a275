#pragma once
/// The user's runtime directory, where Tarnik keeps its lock, its control socket and
/// the last dictations: XDG_RUNTIME_DIR, or where the session sets none, Qt's
/// stand-in in the temporary folder (/tmp/runtime-<user>), which is used only when
/// it is the user's own folder that nobody else can open.

#include <QString>

namespace RuntimeDirectory {

/// XDG_RUNTIME_DIR when set; else the stand-in when it is usable (Qt creates it
/// with mode 0700 when missing); empty when there is none to use.
QString location();
/// The stand-in's path: the temporary folder plus "runtime-" and the user's name.
QString fallback();
/// The sentence for a missing location(): what is wrong and what to do about it.
QString unusableText();

} // namespace RuntimeDirectory
