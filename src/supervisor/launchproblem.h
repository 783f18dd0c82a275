#pragma once
/// The supervisor's own failure: one sentence for the status line that says what
/// to do next (an engine missing, the cleanup model not loading, VoxType exiting).

#include "catalogue/errors.h"

class LaunchProblem final : public TarnikError {
public:
    explicit LaunchProblem(const QString &message) : TarnikError(message) {}
    /// The error's domain and code, as reported next to its description.
    static constexpr const char *domain = "Tarnik";
    static constexpr int code = 1;
};
