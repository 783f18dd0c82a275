#include "scrivelcommandline.h"

#ifndef TARNIK_VERSION
#error "TARNIK_VERSION is set by the build"
#endif

namespace ScrivelCommandLine {

std::optional<Answer> answer(int argc, char *argv[])
{
    if (argc < 2)
        return std::nullopt;
    const QByteArray first = argv[1];
    if (argc == 2 && (first == "--help" || first == "-h")) {
        return Answer{0,
                      "Usage: scrivel < transcript\n"
                      "Tarnik's cleanup filter. The speech engine runs it once per dictation: it reads\n"
                      "the raw transcript on standard input, asks the local completion server\n"
                      "($TARNIK_LLAMA, default http://127.0.0.1:11439) to tidy it with the request in\n"
                      "$TARNIK_PROMPT, checks the answer against the transcript and prints the answer,\n"
                      "or on any doubt the transcript as heard. It always exits with status 0.\n"
                      "The server's key is read from the file named by $TARNIK_LLAMA_KEY_FILE.\n"
                      "\n"
                      "Options:\n"
                      "  -h, --help  print this help\n"
                      "  --version   print the version\n",
                      {}};
    }
    if (argc == 2 && first == "--version")
        return Answer{0, "scrivel " TARNIK_VERSION "\n", {}};
    // A transcript comes on standard input only, so any argument is a mistake.
    const QByteArray named = (first == "--help" || first == "-h" || first == "--version") ? QByteArray(argv[2]) : first;
    const QByteArray kind = named.startsWith('-') ? "unknown option" : "unexpected argument";
    return Answer{2, {}, "scrivel: " + kind + " '" + named + "'. Run scrivel --help to see the options.\n"};
}

} // namespace ScrivelCommandLine
