#pragma once
/// Asks an engine executable for its version ("<path> --version") with a short time
/// limit, for the engine lines of the hardware report. Never fails: a missing,
/// failing, silent or hanging answer comes back described in words.

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>

namespace EngineVersion {

constexpr std::chrono::milliseconds kLimit{2000};

/// The first non-empty line the program printed (standard output and standard
/// error together: llama-server answers on standard error), or what went wrong,
/// such as "no answer to --version within 2 seconds".
QCoro::Task<QString> ask(QString path, std::chrono::milliseconds limit = kLimit);

} // namespace EngineVersion
