#pragma once
// The unprivileged account the sway runs use (sway refuses root): made when missing,
// given a copy of the built files, then become by a child process.

#include <QString>
#include <QStringList>
#include <filesystem>
#include <pwd.h>

namespace WaylandAccount {

/// The account's name.
inline constexpr char name[] = "tarnik-wl";

/// The account, created when missing; null when it cannot be.
const passwd *find();
/// Copies the built files a run reads (the desktop scene's and `extraPaths`) into
/// `stage` under their own absolute paths, and gives all of `stage` to the account,
/// wherever the build itself sits. False with the reason in `error` when it cannot.
bool stage(const passwd &user, const std::filesystem::path &stage, const QStringList &extraPaths, QString *error);
/// Continues this (child) process as the account, with a home, environment and
/// folder of its own and without root's display and audio server.
bool become(const passwd &user);

} // namespace WaylandAccount
