#include "control.h"

#include <QFile>
#include <QJsonDocument>

Control Control::read()
{
    Control control;
    const QString path = qEnvironmentVariable("LLAMA_DOUBLE_CONTROL");
    if (path.isEmpty())
        return control;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return control;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();

    control.loadSeconds = o.value(QLatin1String("loadSeconds")).toDouble(0);
    if (o.value(QLatin1String("exitAfterSeconds")).isDouble())
        control.exitAfterSeconds = o.value(QLatin1String("exitAfterSeconds")).toDouble();
    control.ignoreTerm = o.value(QLatin1String("ignoreTerm")).toBool(false);
    control.healthStatus = o.value(QLatin1String("healthStatus")).toInt(200);
    if (o.value(QLatin1String("content")).isString())
        control.content = o.value(QLatin1String("content")).toString();
    control.stopType = o.value(QLatin1String("stopType")).toString(QStringLiteral("eos"));
    control.truncated = o.value(QLatin1String("truncated")).toBool(false);
    control.status = o.value(QLatin1String("status")).toInt(200);
    control.delayMs = o.value(QLatin1String("delayMs")).toDouble(0);
    control.tokenDelayMs = o.value(QLatin1String("tokenDelayMs")).toDouble(0);
    control.neverAnswer = o.value(QLatin1String("neverAnswer")).toBool(false);
    control.trickle = o.value(QLatin1String("trickle")).toBool(false);
    control.omitModelPath = o.value(QLatin1String("omitModelPath")).toBool(false);
    control.timings = o.value(QLatin1String("timings")).toObject();
    if (o.contains(QLatin1String("modelPath")))
        control.modelPath = o.value(QLatin1String("modelPath"));
    return control;
}
