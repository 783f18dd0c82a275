#pragma once
/// The error values Tarnik throws. Every one carries the text a person is shown:
/// a ModelError its own sentence, a SystemError the platform's description of a
/// failed file or process operation, a CancelledError the quiet end of a stopped
/// download. Not for Scrivel, which never fails outward.

#include <QString>
#include <exception>

class TarnikError : public std::exception {
public:
    explicit TarnikError(QString description);
    /// What the user is shown.
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

/// The program's own error: one complete sentence that says what to do next.
class ModelError final : public TarnikError {
public:
    explicit ModelError(const QString &sentence) : TarnikError(sentence) {}
    const QString &errorDescription() const noexcept { return description(); }
};

/// A file-system, process or decoding failure, described by the platform.
class SystemError final : public TarnikError {
public:
    explicit SystemError(const QString &description) : TarnikError(description) {}
};

/// A download ended because its owner stopped it; callers treat it as a quiet stop.
class CancelledError final : public TarnikError {
public:
    CancelledError();
};

/// The user-facing description of any exception.
QString describe(const std::exception &error);
