// fuzz/archive_check.h: reads an archive file as the program does before it
// extracts anything (finds the file, its end record and central directory,
// then every member's local header), with the program's ends caught: on the
// simulated platform Os().Exit jumps back here instead of ending the process.
// Shared by the fuzz target and the corpus replay test; both link the
// simulated platform.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include "archive/directory.h"
#include "archive/zipfile.h"
#include "platform/sim.h"

namespace archivecheck {

inline std::jmp_buf gJump;
inline int gExitCode = 0;

[[noreturn]] inline void BackToCheck(int code) {
    gExitCode = code;
    std::longjmp(gJump, 1);
}

// Answers -1 when the file was read to its last local header, otherwise the
// exit code the program ended with (archive errors: number + 149). Nothing is
// printed while it runs. The archive object is freed whichever way the run
// ended.
inline int ReadArchiveFile(const char* path) {
    static VxZipFile* zf;  // static: keeps its value across the jump
    zf = new VxZipFile;    // no reporter: no disk is asked for on a fixed disk
    std::snprintf(zf->archiveSpec, sizeof zf->archiveSpec, "%s", path);
    gExitCode = -1;
    Sim().SetQuietStdio(true);
    Sim().SetExitTrap(BackToCheck);
    if (setjmp(gJump) == 0) {
        if (OpenNextArchive(*zf) == 1) {
            ReadDirectory(*zf);
            for (uint32_t i = 0; i < zf->entryCount; ++i) SeekMemberData(*zf, zf->entries[i]);
        }
    }
    Sim().SetExitTrap(nullptr);
    Sim().SetQuietStdio(false);
    delete zf;  // the search, the stream, the directory and the extra field copy
    zf = nullptr;
    return gExitCode;
}

}  // namespace archivecheck
