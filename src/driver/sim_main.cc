// The entry point of vorsfx_sim, the program on the simulated platform
// (tests only): the simulated platform takes the real one's place and reads
// its set-up file, then the program runs as usual.
#include "driver/program.h"
#include "platform/sim.h"

int main(int argc, char** argv) {
    Sim().LoadConfigFromEnvironment();
    return VorsfxMain(argc, argv);
}
