#pragma once
/// The hardware report's line on typing: the plan for this session and the user's
/// typing settings, as the setup window says it.

#include <QProcessEnvironment>
#include <QString>

class QSettings;

QString typingLine(const QProcessEnvironment &environment, QSettings &defaults);
