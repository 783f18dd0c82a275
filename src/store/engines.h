#pragma once
/// The two outside engines as Tarnik found them: VoxType, the speech engine, and
/// llama-server, the completion server. Looked up at start-up and again at every
/// launch; the launch, the toggle command and the completion server's adoption and
/// stale checks all use the launch's result.

#include "platform/foundengine.h"

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

struct Engines {
    FoundEngine voxtype;
    FoundEngine llamaServer;

    /// TARNIK_VOXTYPE and TARNIK_LLAMA_SERVER, then the app directory's copies
    /// (resources + "/bin/voxtype", resources + "/llama/llama-server"), then PATH.
    static Engines find(const QProcessEnvironment &environment, const QString &resources);

    /// The status sentence(s) naming every engine that was not found and how to get
    /// it; none when both were found.
    std::optional<QString> missingText() const;

    /// Two lines (no line end after the last), each engine's name, path and the
    /// first line of its --version answer, for the hardware report:
    ///   VoxType: /usr/bin/voxtype (voxtype 0.4.14)
    ///   llama-server: not found
    QCoro::Task<QString> report() const;
};
