#include "engineconfig.h"

#include <QFile>
#include <toml++/toml.h>

std::optional<EngineConfig> EngineConfig::load(const QString &path, const QString &runtimeDirectory, QString &error)
{
    toml::table table;
    try {
        table = toml::parse_file(QFile::encodeName(path).toStdString());
    } catch (const toml::parse_error &failure) {
        error = QStringLiteral("cannot parse %1: %2 (line %3)")
                    .arg(path, QString::fromStdString(std::string(failure.description())))
                    .arg(failure.source().begin.line);
        return std::nullopt;
    }

    EngineConfig config;
    const auto stateFile = table["state_file"].value<std::string>();
    if (stateFile) {
        if (*stateFile == "auto") {
            if (runtimeDirectory.isEmpty()) {
                error = QStringLiteral("state_file is \"auto\" but XDG_RUNTIME_DIR is not set");
                return std::nullopt;
            }
            config.stateFile = runtimeDirectory + QStringLiteral("/voxtype/state");
        } else {
            config.stateFile = QString::fromStdString(*stateFile);
        }
    }
    config.model = QString::fromStdString(table["whisper"]["model"].value_or(std::string()));
    const auto post = table["output"]["post_process"];
    config.command = QString::fromStdString(post["command"].value_or(std::string()));
    config.timeoutMs = static_cast<int>(post["timeout_ms"].value_or(int64_t{30000}));
    config.trim = post["trim"].value_or(true);
    config.fallbackOnEmpty = post["fallback_on_empty"].value_or(true);
    return config;
}
