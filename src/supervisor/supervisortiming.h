#pragma once
/// The supervisor's designed waits and grace periods, gathered so that tests can
/// shorten them. The product always runs with the defaults.

#include "supervisor/restartpolicy.h"

#include <chrono>

struct SupervisorTiming {
    int idleChecks = 720;                          // VoxType has 720 pauses to say "idle" (180 s)
    std::chrono::milliseconds idlePause{250};
    int endingChecks = 35;                         // a launch waits up to 3.5 s for old processes
    std::chrono::milliseconds endingPause{100};
    std::chrono::milliseconds killGrace{3000};     // SIGTERM, then SIGKILL
    std::chrono::milliseconds quitPoll{20};
    std::chrono::milliseconds healthInterval{2000};
    RestartPolicy::Limits restarts;                // engines found gone are restarted within these
};
