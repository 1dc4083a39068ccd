// Placeholder; replaced by the driver.
#include "driver/run.h"

#include "platform/platform.h"

int VorsfxMain(int, char**) { OsExit(0); }
