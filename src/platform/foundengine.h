#pragma once
/// Where one outside engine was found, and how: named by its environment variable,
/// bundled in the app directory, or on PATH. A value; the lookup is EngineLookup.

#include <QString>

struct FoundEngine {
    enum class Source { NotFound, Variable, Bundled, Path };

    QString path;                   // absolute; empty when not found
    Source source = Source::NotFound;
    QString variable;               // the environment variable that names this engine
    QString variableValue;          // set when that variable names no executable file

    bool found() const { return !path.isEmpty(); }
    /// The variable is set but names no executable file; nothing else was tried.
    bool badVariable() const { return !variableValue.isEmpty(); }
};
