#include "store/preparemodels.h"

#include <cstdio>

int prepareModelsHeadless(ProcessValues &)
{
    std::fputs("tarnik: --prepare-models is not built yet.\n", stderr);
    return 1;
}
