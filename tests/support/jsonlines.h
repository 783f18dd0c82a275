#pragma once
// The engine doubles log one JSON object a line; tests read them back in order.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace TestLogs {

/// The objects of a JSON-lines file, oldest first; none when it cannot be read.
inline QList<QJsonObject> jsonLines(const QString &path)
{
    QList<QJsonObject> events;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return events;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            events << QJsonDocument::fromJson(line).object();
    }
    return events;
}

} // namespace TestLogs
