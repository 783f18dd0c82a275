#pragma once
/// Test fixture: a model store in private support and resource directories whose
/// endpoint is a free loopback port, an engine log, and the environment that makes
/// every double the store spawns read this fixture's control file and write its
/// event log. Also runs a store coroutine to its end and captures what it threw.

#include "catalogue/errors.h"
#include "serverdouble.h"
#include "store/enginelog.h"
#include "store/modelstore.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class StoreFixture final {
public:
    StoreFixture();
    ~StoreFixture();

    ModelStore &store() { return *m_store; }
    /// Destroys the store now; nothing that needs it may be used afterwards.
    void destroyStore() { m_store.reset(); }
    /// The doubles the store spawns: their control file, event log and port.
    ServerDouble &spawned() { return m_spawned; }
    quint16 port() const { return m_spawned.port(); }
    std::shared_ptr<EngineLog> log;
    QString logText() const;
    QString binary() const { return ServerDouble::binary(); }
    /// The current tier's model file, as the store names it.
    QString modelPath() const;
    QString resources() const { return m_resources.path(); }
    void writePidFile(const QByteArray &content) const;
    /// The store's key file, as an earlier launch would have left it.
    void writeKeyFile(const QByteArray &key) const;
    QString keyFilePath() const { return m_store->keyFilePath(); }
    /// Arguments for a double started as an earlier launch's server of this store:
    /// this port, the given model, and the store's key file.
    QStringList earlierArguments(const QString &model) const;
    std::optional<QByteArray> pidFileText() const;
    /// Opens handles on every double the store has spawned so far, for the
    /// end-of-suite check.
    void trackSpawned() const;

private:
    QTemporaryDir m_support;
    QTemporaryDir m_resources;
    ServerDouble m_spawned;
    std::unique_ptr<ModelStore> m_store;
};

/// What a store coroutine returned or threw.
template<typename T>
struct Outcome {
    std::optional<T> value;
    std::optional<QString> modelError;    // a ModelError's sentence
    std::optional<QString> otherError;    // any other error's description
};

template<typename T>
QCoro::Task<Outcome<T>> captured(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (const ModelError &error) {
        outcome.modelError = error.description();
    } catch (const std::exception &error) {
        outcome.otherError = describe(error);
    }
    co_return outcome;
}

/// Runs the coroutine in a nested event loop until it ends.
template<typename T>
Outcome<T> run(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(captured(std::move(task)));
}
