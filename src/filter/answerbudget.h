#pragma once
/// How much Scrivel asks of the completion server for one transcript, and how long
/// it waits for the answer: the token limit follows the transcript's length, and
/// the wait follows that length and the served model's speed, between a floor and
/// the speech engine's own limit. Pure functions of text and numbers.

#include <QString>
#include <optional>

namespace AnswerBudget {

/// The served model's speeds in tokens per second, as Tarnik measured them.
struct Speed {
    double generation = 0;
    double prompt = 0;
    bool operator==(const Speed &) const = default;
};

/// Never wait less than this: a server's first answer has fixed costs.
inline constexpr int floorMs = 5000;
/// Never wait more: the speech engine gives the filter 60 seconds in all.
inline constexpr int ceilingMs = 56000;
/// Assumed without a measurement: a slow CPU serving a mid-sized model.
inline constexpr Speed fallbackSpeed{4.0, 20.0};

/// The transcript's length in tokens as the cleanup models count English: about
/// one token per four bytes of UTF-8; at least one.
int estimatedTokens(const QString &transcript);

/// The most tokens to ask for: three times the estimate and 32 more, room enough
/// for added punctuation and capitals, a tokenizer that splits finer than the
/// estimate, and the end of the answer.
int tokenLimit(const QString &transcript);

/// "TARNIK_CLEANUP_SPEED": the generation and prompt speeds, two positive finite
/// decimal numbers separated by one space ("16.2 61.0"); none otherwise.
std::optional<Speed> parseSpeed(const QString &value);

/// The text of a speed for "TARNIK_CLEANUP_SPEED".
QString speedText(Speed speed);

/// How long to wait for the answer to this transcript, in milliseconds: twice the
/// expected time (the new prompt tokens at the prompt speed and an answer as long
/// as the transcript at the generation speed) plus a second, kept between the
/// floor and the ceiling. The fallback speed stands in for a missing one.
int waitMs(const QString &transcript, std::optional<Speed> speed);

} // namespace AnswerBudget
