#pragma once
// What a run of the built scrivel needs around it: a folder of its own with the
// runtime directory ("run") and the cleanup template (`cleanup.json`), and the
// completion-server double, not yet started, keeping its logs in the same folder.

#include "llamadouble.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

struct ScrivelWorkspace {
    explicit ScrivelWorkspace(const QByteArray &templateJson)
    {
        runtime = dir.filePath(QStringLiteral("run"));
        templatePath = dir.filePath(QStringLiteral("cleanup.json"));
        if (!dir.isValid() || !QDir().mkpath(runtime))
            return;
        QFile file(templatePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(templateJson) != templateJson.size())
            return;
        server = std::make_unique<LlamaDouble>(dir.path());
    }
    ~ScrivelWorkspace()
    {
        // The double ends before its folder goes.
        server.reset();
    }

    /// The folder, the runtime directory and the template are there.
    bool valid() const { return server != nullptr; }

    QTemporaryDir dir;
    QString runtime;
    QString templatePath;
    std::unique_ptr<LlamaDouble> server;
};
