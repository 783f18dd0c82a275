#pragma once
/// The engine log: one file, emptied at every launch, that collects Tarnik's own
/// lines and the output of every engine process. Tarnik and the children all
/// append, so their output interleaves in the order it is written.

#include <QString>
#include <memory>

class QProcess;

class EngineLog final {
public:
    /// Creates or empties the file with mode 0600 and opens it for appending.
    /// Throws SystemError when it cannot be opened.
    static std::shared_ptr<EngineLog> create(const QString &path);
    ~EngineLog();
    EngineLog(const EngineLog &) = delete;
    EngineLog &operator=(const EngineLog &) = delete;

    const QString &path() const { return m_path; }
    /// Appends text as UTF-8; failures are ignored (the log is for people).
    void write(const QString &text) const;
    /// Sends a child's standard output and standard error to the log (append mode).
    void attach(QProcess &process) const;

private:
    EngineLog(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    QString m_path;
    int m_fd;
};
