// fuzz/whole_run.h: the whole program, run in this process on the simulated
// platform, over one archive file taken as the program's own file: a test
// run, then an extraction with folders into a target folder of its own,
// both with a fixed password (so encrypted members are decrypted) and a fixed
// script of answers to the questions the program may ask. Shared by the
// whole-program fuzz target and its corpus replay test; both link the
// simulated platform and tracked_new.cc.
//
// What every run must do: end in one of the program's own reports (its exit
// is trapped and brought back here), create or change nothing outside the
// target folder (the simulated platform ends the process at the first
// operation that would, and the folders around the target are looked at
// after every run), and leave nothing behind in this process: what the
// program's exit clean-up frees is freed, objects of frames the trapped exit
// abandoned are freed through the tracked allocations, and their files and
// directory searches are closed.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/program.h"
#include "platform/sim.h"
#include "scratch_base.h"

namespace wholerun {

// tracked_new.cc: while on, what this thread allocates with new is tracked;
// FreeTracked frees every tracked block still allocated and answers how many.
void TrackAllocations(bool on);
size_t FreeTracked();

// The password given to every run; the seed corpus encrypts with it.
inline constexpr char kPassword[] = "vorsfx";

inline std::jmp_buf gJump;
inline int gCode = -1;

[[noreturn]] inline void Trap(int code) {
    gCode = code;
    std::longjmp(gJump, 1);
}

// Exit codes the program ends with: 0, warnings (1), errors 2-24 and
// 100-108, Ctrl-C (255), archive errors 150-155 (+ 149).
inline bool IsProgramExit(int code) {
    return (code >= 0 && code <= 24) || (code >= 100 && code <= 108) || code == 255 ||
           (code >= 299 && code <= 304);
}

// Descriptors above this are not looked at for leaks; the program holds a
// handful at most.
constexpr int kFdWatch = 256;

// Runs the program once with the arguments (the first is the program's name:
// the program puts its own path there) and the key script. Answers the exit
// code.
inline int RunOnce(const std::vector<const char*>& arguments, const std::vector<int>& keys) {
    bool wasOpen[kFdWatch] = {};
    for (int fd = 3; fd < kFdWatch; ++fd) wasOpen[fd] = fcntl(fd, F_GETFD) != -1;
    // Copies: the program wipes a password in its arguments once it has it.
    std::vector<std::string> copies(arguments.begin(), arguments.end());
    char* argv[16] = {};
    int argc = 0;
    for (std::string& a : copies) {
        if (argc < 15) argv[argc++] = a.data();
    }
    Sim().SetKeys(keys.data(), static_cast<uint32_t>(keys.size()));
    Sim().SetQuietStdio(true);
    Sim().SetExitTrap(Trap);
    gCode = -1;
    TrackAllocations(true);
    if (setjmp(gJump) == 0) VorsfxMain(argc, argv);  // ends in the trap
    TrackAllocations(false);
    Sim().SetExitTrap(nullptr);
    Sim().SetQuietStdio(false);

    // The program's own clean-up at exit, which the trap went past, then
    // what abandoned frames still held.
    VorsfxExitCleanup();
    FreeTracked();
    for (uint32_t h = 1; h <= 64; ++h) Os().FindEnd(h);
    for (int fd = 3; fd < kFdWatch; ++fd) {
        if (!wasOpen[fd] && fcntl(fd, F_GETFD) != -1) close(fd);
    }
    return gCode;
}

// Every entry of a folder but "." and "..", or false when it cannot be read.
inline bool Entries(const std::string& folder, std::vector<std::string>* names) {
    names->clear();
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return false;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    closedir(d);
    return true;
}

// Removes a folder and everything in it, whatever modes the run gave them.
inline void RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);
        std::vector<std::string> names;
        if (Entries(path, &names)) {
            for (const std::string& n : names) RemoveTree(path + "/" + n);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// root/ holds only w/; w/ holds the archive a.exe and the target t/.
struct Sandbox {
    std::string root, work, archive, target;

    // A fresh folder below ScratchBase(). False when none can be made.
    bool Make() {
        std::string pattern = ScratchBase() + "/vorsfx-whole-run-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return false;
        root = pattern;
        work = root + "/w";
        archive = work + "/a.exe";
        target = work + "/t";
        return mkdir(work.c_str(), 0700) == 0;
    }
    void Remove() const { RemoveTree(root); }
};

struct Outcome {
    std::string failure;  // "" or what went wrong
    int test = -1;        // the exit codes of the two runs
    int extract = -1;
};

// One input through both runs; the target keeps what the extraction wrote
// until the next input.
inline Outcome RunInput(const Sandbox& box, const uint8_t* data, size_t size) {
    Outcome outcome;
    std::string& failure = outcome.failure;
    int fd = open(box.archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    for (size_t done = 0; fd >= 0 && done < size;) {
        ssize_t w = write(fd, data + done, size - done);
        if (w <= 0) {
            close(fd);
            fd = -1;
        }
        done += w > 0 ? static_cast<size_t>(w) : 0;
    }
    if (fd < 0) {
        failure = "cannot write the archive file";
        return outcome;
    }
    close(fd);
    RemoveTree(box.target);
    if (mkdir(box.target.c_str(), 0700) != 0) {
        failure = "cannot make the target folder";
        return outcome;
    }
    Sim().SetOwnPath(box.archive.c_str());
    Sim().SetWriteJail(box.target.c_str());

    const std::string password = std::string("-password=") + kPassword;
    const std::string target = box.target + "/";
    // Answers for overwrite questions: No, Yes, Rename to "x", All, then the
    // end of input (as Ctrl-C).
    const std::vector<int> keys = {'n', 'y', 'r', 'x', 13, 'a'};
    outcome.test = RunOnce({"vorsfx", "-test", password.c_str()}, keys);
    outcome.extract = RunOnce({"vorsfx", "-directories", password.c_str(), target.c_str()}, keys);
    if (!IsProgramExit(outcome.test)) failure = "-test ended with " + std::to_string(outcome.test);
    if (!IsProgramExit(outcome.extract)) {
        failure = "extraction ended with " + std::to_string(outcome.extract);
    }

    std::vector<std::string> names;
    if (!Entries(box.root, &names) || names != std::vector<std::string>{"w"}) {
        failure = "something was written beside the work folder";
    }
    if (!Entries(box.work, &names) || names.size() != 2 ||
        !((names[0] == "a.exe" && names[1] == "t") || (names[0] == "t" && names[1] == "a.exe"))) {
        failure = "something was written beside the target folder";
    }
    struct stat st;
    if (stat(box.archive.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != size) {
        failure = "the archive file changed";
    }
    Sim().SetWriteJail(nullptr);
    Sim().SetOwnPath(nullptr);
    return outcome;
}

}  // namespace wholerun
