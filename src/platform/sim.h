// platform/sim.h: controls of the simulated platform (tests only).
#pragma once
