// The entry point of the test programs that run on the simulated platform:
// it takes the real platform's place before any test runs.
#include <gtest/gtest.h>

#include "platform/sim.h"

int main(int argc, char** argv) {
    Sim();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
