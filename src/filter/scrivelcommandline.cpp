/*
 * Turns Scrivel's arguments into a ready answer of exit status, output bytes and error bytes, or
 * into no answer when no arguments were given. "--explain" reads a transcript and an answer, from
 * two files or from standard input split at a "---" line, and returns Explanation::explain's text.
 * "--help" and "--version" give fixed text. Any other argument gives status 2 and a message on the
 * error stream.
 */
#include "scrivelcommandline.h"

#include "explanation.h"
#include "posixfiles.h"

#include <QString>

#include <unistd.h>

#ifndef TARNIK_VERSION
#error "TARNIK_VERSION is set by the build"
#endif

namespace ScrivelCommandLine {

namespace {

// A path of "-" means standard input. Otherwise the whole file is read. No text comes back when
// the read fails.
std::optional<QString> readText(const QByteArray &path)
{
    const std::optional<QByteArray> bytes = path == "-" ? PosixFiles::readAll(STDIN_FILENO) : PosixFiles::readFile(path);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

// scrivel --explain TRANSCRIPT ANSWER, or --explain alone with both on standard
// input around a line "---".
Answer explain(int argc, char *argv[])
{
    // Each failure of --explain exits with status 2 and writes its message only to the error
    // stream, never to the output.
    const auto failed = [](const QByteArray &why) {
        return Answer{2, {}, "scrivel: " + why + " Run scrivel --help to see how --explain reads its input.\n"};
    };
    QString transcript;
    QString answer;
    // argc 2 is "scrivel --explain" with nothing after it.
    if (argc == 2) {
        const std::optional<QString> input = readText("-");
        if (!input || !Explanation::split(*input, transcript, answer))
            return failed("--explain read no line \"---\" between the transcript and the answer on standard input.");
    } else if (argc == 4) {
        // Both files are read before either result is checked. The message names the first path
        // that failed, so when both fail it names argv[2].
        const std::optional<QString> first = readText(argv[2]);
        const std::optional<QString> second = readText(argv[3]);
        if (!first || !second)
            return failed("--explain could not read '" + QByteArray(first ? argv[3] : argv[2]) + "'.");
        transcript = *first;
        answer = *second;
    } else {
        return failed("--explain takes two files, or none to read standard input.");
    }
    // Only the answer is trimmed; the transcript goes to the explanation as read.
    return Answer{0, Explanation::explain(transcript, answer.trimmed()).toUtf8(), {}};
}

} // namespace

std::optional<Answer> answer(int argc, char *argv[])
{
    if (argc < 2)
        return std::nullopt;
    const QByteArray first = argv[1];
    if (first == "--explain")
        return explain(argc, argv);
    // "--help" with any argument after it falls through to the error below, which names that
    // argument.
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
                      "  --version   print the version\n"
                      "  --explain TRANSCRIPT ANSWER\n"
                      "              show, one value a line, how the number checks read the answer\n"
                      "              against the transcript and why they refuse it; with no files,\n"
                      "              read the transcript, a line \"---\" and the answer on standard input\n",
                      {}};
    }
    if (argc == 2 && first == "--version")
        return Answer{0, "scrivel " TARNIK_VERSION "\n", {}};
    // A transcript comes on standard input only, so any argument is a mistake.
    const QByteArray named = (first == "--help" || first == "-h" || first == "--version") ? QByteArray(argv[2]) : first;
    // "scrivel --help x" gives "unexpected argument 'x'", and "scrivel -v" gives "unknown option
    // '-v'".
    const QByteArray kind = named.startsWith('-') ? "unknown option" : "unexpected argument";
    return Answer{2, {}, "scrivel: " + kind + " '" + named + "'. Run scrivel --help to see the options.\n"};
}

} // namespace ScrivelCommandLine
