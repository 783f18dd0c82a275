#pragma once
/// How a process of the supervisor's ended, in words for the engine log:
/// "exited with status 1", "was ended by signal 9 (Killed)".

#include <QString>
#include <memory>

class QProcess;

QString howProcessEnded(const std::shared_ptr<QProcess> &process);
