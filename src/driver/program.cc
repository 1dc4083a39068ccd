// driver/program.cc: start-up, the run modes, the loop over archives, and exit.
//
// The archive the program works on is always its own file: the first element
// of the argument vector is replaced by the path of the running program, and
// the command-line reader takes it, as it is, as the archive's path.

#include "driver/program.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/directory.h"
#include "archive/zipfile.h"
#include "console/console.h"
#include "console/input.h"
#include "console/messages.h"
#include "console/sealed.h"
#include "driver/args.h"
#include "driver/run.h"
#include "driver/screens.h"
#include "extract/extract.h"
#include "options/dates.h"
#include "options/options.h"
#include "platform/platform.h"

namespace {

// The live run, for the process's exit hook alone: the hook takes no
// argument, and the run must be released (its passwords wiped, its files
// closed) however the process ends, a fatal error included.
Run* gRun = nullptr;

// Runs on every ordinary end of the process, fatal errors included: releases
// the run and wipes every copy of a password it held.
void ExitCleanup() {
    Os().RestoreTerminal();
    ConSetKeys(nullptr);
    delete gRun;  // the settings wipe the PASSWORD text, the extraction its own
    gRun = nullptr;
}

// Ctrl-C while the program works is ignored once; the handler is installed
// to be used one time only, so a second Ctrl-C ends the process.
void BreakHandler(int) {}

// Puts one of the date lines that start an archive's output.
void PutDateLine(const Run& run, const char* text, uint32_t date) {
    char formatted[16];
    ConPutString(text);
    ConPutString(FormatDateInOrder(date, run.settings.dateOrder, formatted));
    ConNewLine();
}

// Extracts, tests, prints or shows the archive's entries; answers the count
// done. An archive without entries needs no extraction object; the one made
// is released (its buffers freed, its directories closed, its password
// wiped) once the archive is done.
int ExtractEntries(Run& run) {
    VxZipFile& zf = *run.archive;
    if (zf.entryCount == 0 || zf.entries == nullptr) return 0;
    const ExtractContext context{run.settings, run.specs, run.keys, run.reports};
    run.extraction.reset(new (std::nothrow) ZipExtract(context, &zf, run.targetDir));
    if (run.extraction == nullptr) FatalError(kErrNoExtractMemory, "");
    const int done = run.extraction->ExtractArchive();
    run.extraction.reset();
    return done;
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

void RunDriver(Run& run, ArgumentReader& reader) {
    const ZipOptions& settings = run.settings;
    if (settings.runMode == kModeHelp) {
        ShowHelp(settings);
        ConFlush();
        Os().Exit(run.reports.ExitStatus());
    }
    if (settings.runMode == kModeVersion) {
        ConPutLine("Version 2.50");
        ConFlush();
        Os().Exit(25);
    }

    ApplyTexts(reader, settings.includeTexts, SpecKind::kInclude);
    ApplyTexts(reader, settings.excludeTexts, SpecKind::kExclude);
    if (run.specs.include.count() == 0) reader.Specification(SpecKind::kInclude, "*.*");
    run.specs.include.Reverse();

    VxZipFile& zf = *run.archive;
    long total = 0;
    while (OpenNextArchive(zf)) {
        if (settings.dateFilter & kFilterAfter) {
            PutDateLine(run, "\x04 Files after date: ", settings.afterDate);
        }
        if (settings.dateFilter & kFilterBefore) {
            PutDateLine(run, "\x04 Files before date: ", settings.beforeDate);
        }
        ShowArchiveHeader(settings, zf.name);
        ReadDirectory(zf);
        uint16_t commentLength = zf.CommentLength();
        if (commentLength != 0) {
            ConPutSealed(kSealCommentIntro);
            ConPutPaged(zf.Comment(), commentLength);
        }
        ConNewLine();
        ConNewLine();
        if (settings.ReadsArchive()) total += ExtractEntries(run);
        CloseArchive(zf);
    }
    run.specs.include.Clear();
    if (total == 0) FatalError(kErrNoFiles, "");
}

}  // namespace

void VorsfxExitCleanup() { ExitCleanup(); }

int VorsfxMain(int argc, char** argv) {
    // Once per process, also where the program is run more than once in one.
    static const bool cleanupRegistered = std::atexit(ExitCleanup) == 0;
    (void)cleanupRegistered;
    Os().InstallBreakHandler(BreakHandler);

    delete gRun;
    gRun = new (std::nothrow) Run();
    if (gRun == nullptr) FatalError(kErrNoInputMemory, "");
    Run& run = *gRun;
    run.archive.reset(new (std::nothrow) VxZipFile());
    if (run.archive == nullptr) FatalError(kErrNoArchiveMemory, "");
    run.archive->reporter = &run.reporter;

    ConInit();
    ConSetKeys(&run.keys);
    ShowBanner();
    ConFlush();

    // The first element becomes the running program's own path: the archive
    // is the program's own file. The other elements stay the process's own
    // strings, so whatever the reader wipes in them (a password) is gone from
    // the process's visible arguments.
    char ownPath[kArchivePathSize];
    if (argc > 0 && argv != nullptr && argv[0] != nullptr) Os().SetArgv0(argv[0]);
    if (Os().OwnPath(ownPath, sizeof ownPath) != 0) ownPath[0] = '\0';
    if (argv == nullptr || argc < 1) argc = 1;
    char** args = static_cast<char**>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));
    if (args == nullptr) FatalError(kErrNoInputMemory, "");
    args[0] = ownPath;
    for (int i = 1; i < argc; ++i) args[i] = argv[i];
    ArgumentReader reader(run);
    reader.ReadArguments(args);
    std::free(args);

    run.reports.SetPause(run.settings.warning);
    ConSetPaging(run.settings.more, run.settings.moreLines);
    RunDriver(run, reader);
    ConFlush();
    Os().Exit(run.reports.ExitStatus());
}
