#pragma once
// How Scrivel judges an answer's numbers: by the digit check and the value check
// together.

#include "changednumberguard.h"
#include "unsaidnumberguard.h"

inline bool refusedByNumberChecks(const QString &answer, const QString &transcript)
{
    const ChangedNumberGuard::Said said = ChangedNumberGuard::said(transcript);
    return !UnsaidNumberGuard::unsaidNumbers(answer, transcript, said.digitRuns).isEmpty()
        || !ChangedNumberGuard::changedNumbers(answer, said).isEmpty();
}
