#pragma once
/// The double's command line: exactly the twenty arguments Tarnik passes to the
/// real server, in order, with the model path and the port free to choose.

#include <QString>
#include <QStringList>
#include <optional>

struct Arguments {
    QString model;
    quint16 port = 0;
};

/// The parsed command line, or the argument to name in "error: invalid argument: X".
struct ParsedArguments {
    std::optional<Arguments> arguments;
    QString invalid;

    static ParsedArguments parse(const QStringList &given);
};
