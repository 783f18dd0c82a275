#include "engineconfig.h"

#include <QFile>
#include <QRegularExpression>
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
    if (const toml::node *prompt = table["whisper"]["initial_prompt"].node()) {
        if (!prompt->is_string()) {
            error = QStringLiteral("[whisper] initial_prompt is not a string");
            return std::nullopt;
        }
        config.initialPrompt = QString::fromStdString(prompt->value_or(std::string()));
    }
    if (const toml::node *node = table["text"]["replacements"].node()) {
        const toml::table *replacements = node->as_table();
        if (!replacements) {
            error = QStringLiteral("[text] replacements is not a table");
            return std::nullopt;
        }
        for (const auto &[key, value] : *replacements) {
            if (!value.is_string()) {
                error = QStringLiteral("[text.replacements] %1 is not a string")
                            .arg(QString::fromStdString(std::string(key.str())));
                return std::nullopt;
            }
            config.replacements.append({QString::fromStdString(std::string(key.str())),
                                        QString::fromStdString(value.value_or(std::string()))});
        }
    }
    const auto output = table["output"];
    config.mode = QString::fromStdString(output["mode"].value_or(std::string("type")));
    if (config.mode != QLatin1String("type") && config.mode != QLatin1String("paste")
        && config.mode != QLatin1String("clipboard")) {
        error = QStringLiteral("[output] mode \"%1\" is not type, paste or clipboard").arg(config.mode);
        return std::nullopt;
    }
    if (const toml::node *order = output["driver_order"].node()) {
        const toml::array *drivers = order->as_array();
        if (!drivers) {
            error = QStringLiteral("[output] driver_order is not an array");
            return std::nullopt;
        }
        static const QStringList known{QStringLiteral("wtype"),   QStringLiteral("eitype"),
                                       QStringLiteral("dotool"),  QStringLiteral("ydotool"),
                                       QStringLiteral("clipboard"), QStringLiteral("xclip")};
        QStringList names;
        for (const toml::node &driver : *drivers) {
            const QString name = QString::fromStdString(driver.value_or(std::string()));
            if (!driver.is_string() || !known.contains(name)) {
                error = QStringLiteral("[output] driver_order holds an unknown driver");
                return std::nullopt;
            }
            names << name;
        }
        config.driverOrder = names;
    }
    config.dotoolLayout = QString::fromStdString(output["dotool_xkb_layout"].value_or(std::string()));
    config.dotoolVariant = QString::fromStdString(output["dotool_xkb_variant"].value_or(std::string()));
    config.eitypeLayout = QString::fromStdString(output["eitype_xkb_layout"].value_or(std::string()));
    config.pasteKeys = QString::fromStdString(output["paste_keys"].value_or(std::string()));
    config.restoreClipboard = output["restore_clipboard"].value_or(false);

    const auto post = table["output"]["post_process"];
    config.command = QString::fromStdString(post["command"].value_or(std::string()));
    config.timeoutMs = static_cast<int>(post["timeout_ms"].value_or(int64_t{30000}));
    config.trim = post["trim"].value_or(true);
    config.fallbackOnEmpty = post["fallback_on_empty"].value_or(true);
    return config;
}

QString EngineConfig::corrected(const QString &transcript) const
{
    QString text = transcript;
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto &[heard, value] : replacements) {
            const QRegularExpression word(QStringLiteral("\\b") + QRegularExpression::escape(heard)
                                              + QStringLiteral("\\b"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::UseUnicodePropertiesOption);
            QString literal = value;
            literal.replace(QStringLiteral("$$"), QStringLiteral("$"));
            // Replaced piece by piece, so nothing in the value is read as a reference.
            QString result;
            qsizetype from = 0;
            for (QRegularExpressionMatchIterator it = word.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                result += QStringView(text).mid(from, match.capturedStart() - from);
                result += literal;
                from = match.capturedEnd();
            }
            result += QStringView(text).mid(from);
            text = result;
        }
    }
    return text;
}
