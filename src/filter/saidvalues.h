#pragma once
/// Reads a text's tokens into the values they compose: the transcript's said
/// values, or with wordsOnly only what its words compose (numbers written in digits
/// add nothing), which the value check holds an answer's words to.

#include "changednumberguard.h"
#include "numbertokens.h"

namespace SaidValues {
ChangedNumberGuard::Said read(const QList<NumberTokens::Token> &tokens, bool wordsOnly);
/// Decimal digits spoken after "point", word by word ("oh eight", "twenty five"),
/// from token i on; returns the token after them.
qsizetype decimalDigits(const QList<NumberTokens::Token> &tokens, qsizetype i, QString &digits);
}
