// The user's vocabulary on its way to the speech engine: the file is watched, and
// a change that alters what the engine is given (the speech hint or the corrections)
// is written into the engine configuration and takes effect with a restart of the
// speech engine, made only while no dictation runs.

#include "supervisor/appmodel.h"

#include "store/vocabularyfile.h"

VocabularyFile &AppModel::vocabulary()
{
    if (!m_vocabulary)
        m_vocabulary = new VocabularyFile(vocabularyPath, this);
    return *m_vocabulary;
}
