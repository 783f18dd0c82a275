#pragma once
/// The headless "--prepare-models" mode: makes sure both models of the current
/// selection are on disk and verified, printing progress, and returns the exit status.

struct ProcessValues;

int prepareModelsHeadless(ProcessValues &values);
