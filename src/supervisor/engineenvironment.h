#pragma once
/// The process environment the speech engine runs with, and Scrivel after it: the
/// caller's own environment with the variables the two share (runtime folder,
/// completion server address and key file, prompt, kept dictations, vocabulary and
/// the served model's speed).

#include "catalogue/hardware.h"

#include <QProcessEnvironment>
#include <QString>
#include <optional>

struct ProcessValues;

QProcessEnvironment engineEnvironment(const ProcessValues &values, const QString &recentPath,
                                      const QString &vocabularyPath, const std::optional<CleanupSpeed> &servedSpeed);
