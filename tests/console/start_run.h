// The keyboard and the reports of a run, for the console tests: made where a
// test runs its case (a forked child, mostly), with the console set up on
// them as the program sets it up.
#pragma once

#include "console/console.h"
#include "console/input.h"
#include "console/messages.h"

namespace consoletest {

inline Reports* gReports = nullptr;
inline CharModeInput* gKeys = nullptr;

inline void StartRun() {
    gReports = new Reports();
    gKeys = new CharModeInput(*gReports);
    gReports->SetKeys(gKeys);
    ConInit();
    ConSetKeys(gKeys);
}

}  // namespace consoletest
