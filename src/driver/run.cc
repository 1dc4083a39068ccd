// driver/run.cc: start-up, the run modes, the loop over archives, and exit.
//
// The archive the program works on is always its own file: the first element
// of the argument vector is replaced by the path of the running program, and
// the command-line reader takes it, as it is, as the archive's path.

#include "driver/run.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/zipfile.h"
#include "codec/crypt.h"
#include "console/console.h"
#include "console/input.h"
#include "console/messages.h"
#include "console/sealed.h"
#include "driver/args.h"
#include "driver/screens.h"
#include "extract/extract.h"
#include "options/dates.h"
#include "options/options.h"
#include "platform/platform.h"

namespace {

// The extraction of the run's archive, kept until the end of the process so
// that its password is wiped however the run ends.
ZipExtract* gExtraction = nullptr;

// Runs on every ordinary end of the process, fatal errors included: releases
// the run-long objects and wipes every copy of a password the run held.
void ExitCleanup() {
    OsRestoreTerminal();
    ConSetKeys(nullptr);
    delete gInput;
    gInput = nullptr;
    delete gExtraction;
    gExtraction = nullptr;
    delete gArchive;
    gArchive = nullptr;
    ZipWipeKeys();
    gOptions.SetDefaults();  // releases (and wipes) the PASSWORD text
}

// Ctrl-C while the program works is ignored once; the handler is installed
// to be used one time only, so a second Ctrl-C ends the process.
void BreakHandler(int) {}

// A fatal error releases the archive: the open file.
void ReleaseArchive() {
    if (gArchive == nullptr) return;
    CloseArchive(*gArchive);
}

// Puts one of the date lines that start an archive's output.
void PutDateLine(const char* text, uint32_t date) {
    char formatted[16];
    ConPutString(text);
    ConPutString(FormatDate(date, formatted));
    ConNewLine();
}

// Extracts, tests, prints or shows the archive's entries; answers the count
// done. An archive without entries needs no extraction object.
int ExtractEntries(VxZipFile& zf) {
    if (zf.entryCount == 0 || zf.entries == nullptr) return 0;
    delete gExtraction;
    gExtraction = new (std::nothrow) ZipExtract({gOptions, *gInput}, &zf, zf.targetDir);
    if (gExtraction == nullptr) FatalError(kErrNoExtractMemory, "");
    return gExtraction->ExtractArchive();
}

// Applies the INCLUDE or EXCLUDE texts once more: list files are read again,
// specifications are added again (which changes no selection). A list file
// read here may hold INCLUDE or EXCLUDE lines, which add texts to the very
// vector being walked: it is walked by index, up to the texts it held at the
// start, so growing it moves nothing under the walk.
void ApplyTexts(ArgumentReader& reader, const std::vector<char*>& texts, SpecKind kind) {
    const size_t count = texts.size();
    for (size_t i = 0; i < count; ++i) reader.Specification(kind, texts[i]);
}

void RunDriver(ArgumentReader& reader) {
    if (gOptions.runMode == kModeHelp) {
        ShowHelp(gOptions);
        ConFlush();
        OsExit(gExitStatus);
    }
    if (gOptions.runMode == kModeVersion) {
        ConPutLine("Version 2.50");
        ConFlush();
        OsExit(25);
    }

    ApplyTexts(reader, gOptions.includeTexts, SpecKind::kInclude);
    ApplyTexts(reader, gOptions.excludeTexts, SpecKind::kExclude);
    if (gArchive->lists.include.count() == 0) reader.Specification(SpecKind::kInclude, "*.*");
    gArchive->lists.include.Reverse();

    long total = 0;
    while (OpenNextArchive(*gArchive)) {
        if (gOptions.dateFilter & kFilterAfter) {
            PutDateLine("\x04 Files after date: ", gOptions.afterDate);
        }
        if (gOptions.dateFilter & kFilterBefore) {
            PutDateLine("\x04 Files before date: ", gOptions.beforeDate);
        }
        ShowArchiveHeader(gOptions, gArchive->name);
        ReadDirectory(*gArchive);
        uint16_t commentLength = gArchive->CommentLength();
        if (commentLength != 0) {
            ConPutSealed(kSealCommentIntro);
            ConPutPaged(gArchive->Comment(), commentLength);
        }
        ConNewLine();
        ConNewLine();
        if (gOptions.ReadsArchive()) total += ExtractEntries(*gArchive);
        CloseArchive(*gArchive);
    }
    gArchive->lists.include.Clear();
    if (total == 0) FatalError(kErrNoFiles, "");
}

}  // namespace

void VorsfxExitCleanup() { ExitCleanup(); }

int VorsfxMain(int argc, char** argv) {
    // Once per process, also where the program is run more than once in one.
    static const bool cleanupRegistered = std::atexit(ExitCleanup) == 0;
    (void)cleanupRegistered;
    OsInstallBreakHandler(BreakHandler);

    gInput = new (std::nothrow) CharModeInput();
    if (gInput == nullptr) FatalError(kErrNoInputMemory, "");
    gArchive = new (std::nothrow) VxZipFile();
    if (gArchive == nullptr) FatalError(kErrNoArchiveMemory, "");
    SetArchiveReleaseHook(ReleaseArchive);

    ConInit();
    ConSetKeys(gInput);
    ShowBanner();
    ConFlush();

    // The first element becomes the running program's own path: the archive
    // is the program's own file. The other elements stay the process's own
    // strings, so whatever the reader wipes in them (a password) is gone from
    // the process's visible arguments.
    static char ownPath[kArchivePathSize];
    if (argc > 0 && argv != nullptr && argv[0] != nullptr) OsSetArgv0(argv[0]);
    if (OsOwnPath(ownPath, sizeof ownPath) != 0) ownPath[0] = '\0';
    if (argv == nullptr || argc < 1) argc = 1;
    char** args = static_cast<char**>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));
    if (args == nullptr) FatalError(kErrNoInputMemory, "");
    args[0] = ownPath;
    for (int i = 1; i < argc; ++i) args[i] = argv[i];
    ArgumentReader reader(gOptions, *gArchive);
    reader.ReadArguments(args);
    std::free(args);

    ConSetPaging(gOptions.more, gOptions.moreLines);
    RunDriver(reader);
    ConFlush();
    OsExit(gExitStatus);
}
