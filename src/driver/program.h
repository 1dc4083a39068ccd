// driver/program.h: the program's entry point and its end.
#pragma once

// The whole program: start-up, the driver, exit. Never returns normally: the
// process ends through Os().Exit with the exit status.
int VorsfxMain(int argc, char** argv);

// What the end of the process releases and wipes (VorsfxMain registers it to
// run at exit). Harnesses that trap the program's exit call it themselves.
void VorsfxExitCleanup();
