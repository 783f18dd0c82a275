#include "answerbudget.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// The template's own text around the transcript that the server has not seen
// yet: its system part stays in the server's prompt cache between requests.
constexpr int promptOverheadTokens = 16;

std::optional<double> positiveNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

namespace AnswerBudget {

int estimatedTokens(const QString &transcript)
{
    // Bounded far above any context, so the limit's arithmetic stays within int.
    constexpr qsizetype most = qsizetype(1) << 24;
    const qsizetype bytes = transcript.toUtf8().size();
    return int(std::clamp<qsizetype>((bytes + 3) / 4, 1, most));
}

int tokenLimit(const QString &transcript)
{
    return 3 * estimatedTokens(transcript) + 32;
}

std::optional<Speed> parseSpeed(const QString &value)
{
    const QStringList parts = value.split(u' ');
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<double> generation = positiveNumber(parts.at(0));
    const std::optional<double> prompt = positiveNumber(parts.at(1));
    if (!generation || !prompt)
        return std::nullopt;
    return Speed{*generation, *prompt};
}

QString speedText(Speed speed)
{
    return QString::number(speed.generation, 'f', 1) + u' ' + QString::number(speed.prompt, 'f', 1);
}

int waitMs(const QString &transcript, std::optional<Speed> speed)
{
    const Speed pace = speed.value_or(fallbackSpeed);
    const int tokens = estimatedTokens(transcript);
    const double expectedSeconds = (tokens + promptOverheadTokens) / pace.prompt + tokens / pace.generation;
    const double waitSeconds = 2 * expectedSeconds + 1;
    if (!(waitSeconds * 1000 < ceilingMs))
        return ceilingMs;
    return std::max(floorMs, int(std::ceil(waitSeconds * 1000)));
}

} // namespace AnswerBudget
