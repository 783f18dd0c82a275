#include "store/vocabularyfile.h"

// Placeholder until the watched file lands: reads nothing, writes nothing.
VocabularyFile::VocabularyFile(QString path, QObject *parent) : QObject(parent), m_path(std::move(path)) {}
VocabularyFile::~VocabularyFile() = default;
QList<VocabularyProblem> VocabularyFile::problems() const { return {}; }
QString VocabularyFile::hintSummary() const { return QString(); }
std::optional<QString> VocabularyFile::add(const QString &) { return QString(); }
std::optional<QString> VocabularyFile::replace(int, const QString &) { return QString(); }
std::optional<QString> VocabularyFile::remove(int) { return QString(); }
std::optional<QString> VocabularyFile::ensureExists() { return QString(); }
void VocabularyFile::reload() {}
std::optional<QString> VocabularyFile::store(const QString &) { return QString(); }
void VocabularyFile::watch() {}
