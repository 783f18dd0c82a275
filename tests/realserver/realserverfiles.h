#pragma once
/// What the real-server tests share: the pinned llama-server that scripts/test
/// builds (its path in TARNIK_TEST_LLAMA_SERVER), the tiny random-weight model, and
/// the rule that a missing one fails the run in CI and skips it elsewhere.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTest>
#include <QUrl>

namespace RealServer {

inline QString binary()
{
    return qEnvironmentVariable("TARNIK_TEST_LLAMA_SERVER");
}

inline QString model()
{
    const QString given = qEnvironmentVariable("TARNIK_TEST_TINY_MODEL");
    return given.isEmpty() ? QStringLiteral(TARNIK_TINY_MODEL) : given;
}

/// Why the real server cannot run here; empty when it can.
inline QString unavailableReason()
{
    const QFileInfo server(binary());
    if (binary().isEmpty())
        return QStringLiteral("TARNIK_TEST_LLAMA_SERVER is not set: run under scripts/test, which builds the "
                              "pinned llama-server with scripts/build-llama-server");
    if (!server.isFile() || !server.isExecutable())
        return QStringLiteral("TARNIK_TEST_LLAMA_SERVER names %1, which is not an executable file").arg(binary());
    if (!QFileInfo(model()).isFile())
        return QStringLiteral("the test model %1 is missing").arg(model());
    return QString();
}

inline bool inCi()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

inline QByteArray modelBytes()
{
    QFile file(model());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

/// Points every tier of the catalogue at `gguf` (its digest and size) and puts a
/// verified copy of it in the support directory under each tier's own file name.
inline bool serveEveryTier(const QString &catalogue, const QString &support, const QByteArray &gguf)
{
    QFile in(catalogue);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
    in.close();
    QJsonArray tiers = root.value("tiers").toArray();
    for (qsizetype i = 0; i < tiers.size(); ++i) {
        QJsonObject tier = tiers.at(i).toObject();
        QJsonObject cleanup = tier.value("cleanup").toObject();
        cleanup.insert("sha256", sha256(gguf));
        cleanup.insert("bytes", gguf.size());
        tier.insert("cleanup", cleanup);
        tiers.replace(i, tier);
        const QString file = support + QLatin1Char('/') + QUrl(cleanup.value("url").toString()).fileName();
        QFile model(file);
        QFile stamp(file + QStringLiteral(".sha256"));
        if (!model.open(QIODevice::WriteOnly | QIODevice::Truncate) || model.write(gguf) != gguf.size() ||
            !stamp.open(QIODevice::WriteOnly | QIODevice::Truncate) || stamp.write(sha256(gguf).toLatin1()) != 64)
            return false;
    }
    root.insert("tiers", tiers);
    QFile out(catalogue);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(QJsonDocument(root).toJson()) > 0;
}

/// The random model never ends an answer by itself: it runs into the token limit,
/// which Scrivel takes as no answer at all, so its gibberish would never reach the
/// guards. A grammar in the request template makes the server end (stop type "eos")
/// after six made-up lowercase words, every one of them novel to the guards.
inline bool endAnswersAfterSixWords(const QString &requestTemplate)
{
    QFile in(requestTemplate);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QJsonObject body = QJsonDocument::fromJson(in.readAll()).object();
    in.close();
    if (!body.value("prompt").isString())
        return false;
    body.insert("grammar", QStringLiteral("root ::= w \" \" w \" \" w \" \" w \" \" w \" \" w \".\"\n"
                                          "w ::= [a-z] [a-z] [a-z] [a-z] [a-z]\n"));
    QFile out(requestTemplate);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(QJsonDocument(body).toJson()) > 0;
}

/// The executable a process runs, as the kernel names it (links resolved).
inline QString executableOf(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

} // namespace RealServer

/// In an initTestCase(): fails without the real server in CI, skips elsewhere.
#define REQUIRE_REAL_SERVER()                                                                              \
    do {                                                                                                   \
        const QString reason = RealServer::unavailableReason();                                            \
        if (!reason.isEmpty()) {                                                                           \
            if (RealServer::inCi())                                                                        \
                QFAIL(qPrintable(QStringLiteral("The real llama-server is required in CI: ") + reason));  \
            QSKIP(qPrintable(reason));                                                                     \
        }                                                                                                  \
    } while (false)
