#pragma once
/// The words and symbols that change what a number means, read off a text's
/// tokens: units (with their rates, squares and kitchen forms), currencies and the
/// half of the day. Shared by the reading of the transcript and of the answer, so
/// both name a unit alike.

#include "numbertokens.h"

#include <optional>

namespace ValueWords {

struct Found {
    QString id;          // "km/h", "$", "pm", "sq:m"
    qsizetype end = 0;   // the token after it
    QStringList parts;   // the ids a rate or square is made of ("km", "h")
};

/// The value word at token i, if one starts there. `afterNumber` says whether it
/// stands right after a number, where short symbols ("g", "s", "am") count;
/// `longSymbols` lets a symbol of three letters or more ("mins", "kph") count anywhere.
std::optional<Found> at(const QList<NumberTokens::Token> &tokens, qsizetype i, bool afterNumber, bool longSymbols);

/// Whether the transcript's value words give `id` a source: the same id, or one
/// that says it in other words ("cents" for "$0.75", "pounds" for "£").
bool sourced(const QString &id, const QSet<QString> &said);
}
