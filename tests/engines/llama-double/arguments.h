#pragma once
/// The double's command line: exactly the twenty arguments Tarnik passes to the
/// real server, in order, with the model path and the port free to choose, and
/// optionally "--api-key-file" and a file after them.

#include <QString>
#include <QStringList>
#include <optional>

struct Arguments {
    QString model;
    quint16 port = 0;
    QString keyFile;  // empty: the server asks no key
};

/// The parsed command line, or the argument to name in "error: invalid argument: X".
struct ParsedArguments {
    std::optional<Arguments> arguments;
    QString invalid;

    static ParsedArguments parse(const QStringList &given);
};
