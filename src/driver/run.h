// driver/run.h: the program's entry point and its run.
#pragma once

// The whole program: start-up, the driver, exit. Never returns normally: the
// process ends through OsExit with the exit status.
int VorsfxMain(int argc, char** argv);
