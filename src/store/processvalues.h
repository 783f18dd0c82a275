#pragma once
/// The values Tarnik establishes once at start-up, before any mode runs, and that
/// every other part reads: the directories it works in, the completion server's
/// address, the engines found, the catalogue, the hardware probe and the one model
/// store. Core state: the store and the supervisor read it.

#include "catalogue/hardware.h"
#include "catalogue/modelspec.h"
#include "store/engines.h"
#include "store/modelstore.h"

#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <memory>

struct ProcessValues {
    QString support;       // TARNIK_SUPPORT, else $XDG_DATA_HOME/Tarnik
    QString runtime;       // support + "/run"
    QString resources;     // <dir of tarnik>/../share/tarnik
    QString endpoint;      // http://127.0.0.1:11439
    /// Looked up at start-up and again by every launch, whose result the toggle
    /// command and the completion server's adoption and stale checks then use.
    Engines engines;
    ModelSpec spec;
    Hardware hardware;
    /// How long a 40-word dictation may take to clean ("cleanupBudgetSeconds").
    double budgetSeconds = 3.0;
    std::unique_ptr<ModelStore> models;

    static constexpr const char *kEndpoint = "http://127.0.0.1:11439";

    /// Whether start-up measures the memory bandwidth (tens of milliseconds); the
    /// commands that only pass a word to the running Tarnik skip it.
    enum class Probe { Bandwidth, MemoryOnly };

    /// Start-up steps 1 to 11. Writes nothing, starts nothing. Throws when the
    /// catalogue cannot be loaded or no support directory can be named.
    static ProcessValues establish(const QProcessEnvironment &environment, const QString &executableDirectory,
                                   const QSettings &defaults, Probe probe = Probe::Bandwidth);

    /// The directory of the running executable (from /proc/self/exe).
    static QString executableDirectory();
};
