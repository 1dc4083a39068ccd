// fuzz/program_fuzz.cc: arbitrary bytes as the self-extracting file, through
// the whole program: the end record, the directory, names, extended
// attributes, authenticity records, decryption with a fixed password and
// Inflate, in a test run and an extraction (see whole_run.h for what every
// run must do). A failure is told on standard error and ends the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "whole_run.h"

namespace {

wholerun::Sandbox gBox;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!gBox.Make()) {
        std::fprintf(stderr, "program_fuzz: cannot make a work folder\n");
        std::abort();
    }
    std::atexit([] { gBox.Remove(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure = wholerun::RunInput(gBox, data, size).failure;
    if (!failure.empty()) {
        std::fprintf(stderr, "program_fuzz: %s\n", failure.c_str());
        __builtin_trap();
    }
    return 0;
}
