#pragma once
/// How a test steers the double: the JSON file named by LLAMA_DOUBLE_CONTROL,
/// read again for every request. A missing variable, file or member means the
/// real server's ordinary behaviour.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

struct Control {
    double loadSeconds = 0;
    std::optional<double> exitAfterSeconds;
    bool ignoreTerm = false;
    int healthStatus = 200;
    std::optional<QString> content;
    QString stopType = QStringLiteral("eos");
    bool truncated = false;
    int status = 200;
    double delayMs = 0;
    // Added to delayMs for each word of the answer, as a slow model generates.
    double tokenDelayMs = 0;
    bool neverAnswer = false;
    bool trickle = false;
    bool omitModelPath = false;
    std::optional<QJsonValue> modelPath;
    // The "timings" member of completion answers, as the real server reports its speed.
    QJsonObject timings;

    /// Reads the control file now.
    static Control read();
};
