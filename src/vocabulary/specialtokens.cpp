/*
 * Removes the cleanup model's special tokens, then its think tags, from a copy of the text; text
 * without any '<' skips both regex passes.
 */
#include "vocabulary/specialtokens.h"

#include <QRegularExpression>

namespace SpecialTokens {

QString removed(const QString &text)
{
    static const QRegularExpression specialToken(QStringLiteral("<\\|[^|<>]*\\|>"));
    static const QRegularExpression thinkTag(QStringLiteral("</?think>"));
    QString result = text;
    if (result.contains(u'<')) {
        result.remove(specialToken);
        result.remove(thinkTag);
    }
    return result;
}

} // namespace SpecialTokens
