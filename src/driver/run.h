// driver/run.h: one run of the program. VorsfxMain creates the run and passes
// it down by reference; nothing below the driver reaches for it through a
// global.
#pragma once

#include <memory>

#include "archive/reporter.h"
#include "archive/zipfile.h"
#include "console/input.h"
#include "console/messages.h"
#include "console/path.h"
#include "extract/extract.h"
#include "options/options.h"
#include "options/specs.h"

// The driver's answers to the archive reader: the disk prompts through the
// run's keyboard, the maker's text on the console.
class RunReporter : public ArchiveReporter {
public:
    explicit RunReporter(Input& keys) : keys_(keys) {}
    bool NeedDisk(int number) override;
    void MakerText(const char* code, const char* maker, uint32_t makerLength, const char* further,
                   uint32_t furtherLength) override;

private:
    Input& keys_;
};

struct Run {
    Run() : keys(reports), reporter(keys) { reports.SetKeys(&keys); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    ZipOptions settings;           // from the command line; read-only once it is read
    SpecLists specs;               // the include and exclude lists
    char targetDir[kPathSize] = {};
    Reports reports;               // the warnings and the exit status
    CharModeInput keys;            // every question the run asks
    RunReporter reporter;
    std::unique_ptr<VxZipFile> archive;
    // The extraction of the archive while it goes on: owned here, so that
    // its password is wiped however the run ends, a fatal error included.
    std::unique_ptr<ZipExtract> extraction;
};
