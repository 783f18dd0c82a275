#include "arguments.h"

namespace {

// Empty entries are the free values: the model path (index 1) and the port (index 19).
const QStringList expected = {
    QStringLiteral("--model"),        QString(),
    QStringLiteral("--n-gpu-layers"), QStringLiteral("99"),
    QStringLiteral("--ctx-size"),     QStringLiteral("4096"),
    QStringLiteral("--parallel"),     QStringLiteral("1"),
    QStringLiteral("--ubatch-size"),  QStringLiteral("64"),
    QStringLiteral("--cache-ram"),    QStringLiteral("0"),
    QStringLiteral("--no-webui"),     QStringLiteral("--no-slots"),
    QStringLiteral("--cors-origins"), QStringLiteral("localhost"),
    QStringLiteral("--host"),         QStringLiteral("127.0.0.1"),
    QStringLiteral("--port"),         QString(),
};

} // namespace

ParsedArguments ParsedArguments::parse(const QStringList &given)
{
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (i >= given.size()) {
            // A missing value names its option; a missing option names itself.
            const bool isValue = expected.at(i).isEmpty() || !expected.at(i).startsWith(QLatin1String("--"));
            return {std::nullopt, isValue ? given.value(i - 1) : expected.at(i)};
        }
        if (!expected.at(i).isEmpty() && given.at(i) != expected.at(i))
            return {std::nullopt, given.at(i)};
    }
    QString keyFile;
    qsizetype next = expected.size();
    if (given.size() > next && given.at(next) == QLatin1String("--api-key-file")) {
        if (given.size() == next + 1)
            return {std::nullopt, given.at(next)};
        keyFile = given.at(next + 1);
        next += 2;
    }
    if (given.size() > next)
        return {std::nullopt, given.at(next)};

    bool ok = false;
    const uint port = given.at(19).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return {std::nullopt, given.at(19)};
    return {Arguments{given.at(1), static_cast<quint16>(port), keyFile}, QString()};
}
