#pragma once
/// The model catalogue ("models.json"): the speech model and the cleanup tiers,
/// largest first. Plain values; loading validates the tier order and floors.

#include <QList>
#include <QString>
#include <optional>

struct ModelSpec {
    struct Whisper {
        QString name;
        QString url;
        QString sha256;
        qint64 bytes = 0;
        bool operator==(const Whisper &) const = default;
    };

    struct Cleanup {
        QString name;
        QString url;
        QString sha256;
        qint64 bytes = 0;
        QString prompt;          // template path, relative to the resource directory
        double needsGiB = 0;     // the model's memory floor
        double workingSetGiB = 0;
        double reserveGiB = 0;
        bool operator==(const Cleanup &) const = default;
    };

    struct Tier {
        QString name;
        QString label;
        QString summary;
        double startsAtGiB = 0;
        Cleanup cleanup;
        bool operator==(const Tier &) const = default;
    };

    Whisper whisper;
    QList<Tier> tiers;

    bool operator==(const ModelSpec &) const = default;

    /// Reads and validates the catalogue. A read or decoding failure throws a
    /// SystemError naming the problem; a failed validation throws a ModelError.
    static ModelSpec load(const QString &path);
    /// Decodes and validates catalogue text (the part of load() after reading).
    static ModelSpec decode(const QByteArray &json);

    /// The first tier with exactly this name, or none.
    std::optional<Tier> tier(const std::optional<QString> &named) const;
};
