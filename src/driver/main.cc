/*
 * Hands the arguments to VorsfxMain, which ends the process itself.
 */
#include "driver/program.h"

int main(int argc, char** argv) { return VorsfxMain(argc, argv); }
