#pragma once
// The unprivileged account a Wayland soak runs as (sway refuses root): made when
// missing, given a copy of the built files, then become.

#include <filesystem>
#include <pwd.h>

/// The account tarnik-wl, created when missing; null when it cannot be.
const passwd *waylandAccount();
/// Copies the built files the run reads into `stage` and gives it to the account.
bool stageFor(const passwd &user, const std::filesystem::path &stage);
/// Drops root for the account, with a home, environment and directory of its own.
bool becomeAccount(const passwd &user);
