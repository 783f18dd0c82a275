// Scrivel's few options. The speech engine runs Scrivel without arguments; a person
// at a terminal may ask it for --help or --version.
#pragma once

#include <QByteArray>
#include <optional>

namespace ScrivelCommandLine {

struct Answer
{
    int status = 0;
    QByteArray out;
    QByteArray err;
};

// No answer means no arguments: the transcript run goes on as always.
std::optional<Answer> answer(int argc, char *argv[]);

} // namespace ScrivelCommandLine
