// Helpers for the extraction engine's unit tests: a scratch folder, scripted
// keyboard answers, synthetic central-directory entries and the per-entry
// state that ExtractEntry sets up before OpenOutput.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/zipentry.h"
#include "codec/stream.h"
#include "console/input.h"
#include "console/messages.h"
#include "extract/extract.h"
#include "extract/names.h"
#include "options/options.h"
#include "options/specs.h"
#include "support.h"

namespace enginetest {

// Answers the overwrite questions, the new-name prompt and the password
// prompt from scripts; counts the questions asked.
class ScriptedInput : public Input {
public:
    int AskOverwriteFile(const char* name) override {
        asked.push_back(name);
        return Next();
    }
    int AskOverwriteDirectory(const char* name) override {
        asked.push_back(name);
        return Next();
    }
    uint32_t GetLine(const char*, char* area, uint32_t size) override {
        std::string line = lines.empty() ? std::string("fallback.txt") : lines.front();
        if (!lines.empty()) lines.pop_front();
        std::snprintf(area, size, "%s", line.c_str());
        return static_cast<uint32_t>(std::strlen(area));
    }
    void GetPassword(char* area, uint32_t size) override {
        ++passwordPrompts;
        std::snprintf(area, size, "%s", password.c_str());
    }

    std::deque<int> keys;
    std::deque<std::string> lines;
    std::vector<std::string> asked;
    std::string password;
    int passwordPrompts = 0;

private:
    int Next() {
        if (keys.empty()) return 'n';
        int k = keys.front();
        keys.pop_front();
        return k;
    }
};

// A central-directory entry held in memory: the fixed 46 bytes, then the name.
struct EntryBytes {
    std::vector<uint8_t> bytes;
    const ZipEntry* get() const { return reinterpret_cast<const ZipEntry*>(bytes.data()); }
};

inline EntryBytes MakeEntry(const std::string& name, uint8_t host = 0, uint32_t external = 0x20,
                            uint16_t internal = 0) {
    EntryBytes e;
    e.bytes.assign(kCentralHeaderSize, 0);
    StoreLe32(&e.bytes[0], kCentralSignature);
    e.bytes[4] = 20;
    e.bytes[5] = host;
    StoreLe16(&e.bytes[6], 20);
    StoreLe16(&e.bytes[28], static_cast<uint16_t>(name.size()));
    StoreLe16(&e.bytes[36], internal);
    StoreLe32(&e.bytes[38], external);
    e.bytes.insert(e.bytes.end(), name.begin(), name.end());
    return e;
}

// What ExtractEntry does for an entry before it asks OpenOutput.
inline void PrepareEntry(ZipExtract& x, const ZipEntry* e) {
    ExtractState& s = x.state;
    CopyEntryName(s.nameBuffer, e->Name(), e->NameLength());
    s.outputName = s.nameBuffer;
    size_t n = std::strlen(s.nameBuffer);
    s.directoryEntry = n > 0 && s.nameBuffer[n - 1] == '/';
    s.abortRequested = false;
    s.decrypting = false;
    s.writeFailed = false;
    s.volumeLabel = false;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Every path below root (relative, directories with a final '/').
inline std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> out;
    std::vector<std::string> todo{""};
    while (!todo.empty()) {
        std::string rel = todo.back();
        todo.pop_back();
        DIR* d = opendir((root + "/" + rel).c_str());
        if (d == nullptr) continue;
        while (dirent* ent = readdir(d)) {
            std::string n = ent->d_name;
            if (n == "." || n == "..") continue;
            std::string path = rel + n;
            struct stat st;
            if (lstat((root + "/" + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                out.insert(path + "/");
                todo.push_back(path + "/");
            } else {
                out.insert(path);
            }
        }
        closedir(d);
    }
    return out;
}

// Settings for extracting with directories, scripted answers, and reports.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.runMode = kModeExtract;
        settings.directories = true;
    }
    // What an extraction takes from its run.
    ExtractContext Context() { return {settings, specs, input, reports}; }
    // Sets the target directory as ExtractArchive would hand it on.
    static void SetTarget(ZipExtract& x, const std::string& dir) { x.target.Set(dir.c_str()); }
    // Runs OpenOutput for a synthetic entry; the output file is put in place
    // and closed afterwards, as for a complete member, so it can be inspected.
    bool Open(ZipExtract& x, const EntryBytes& e, const EaBlock& ea = EaBlock{}) {
        PrepareEntry(x, e.get());
        bool r = x.OpenOutput(e.get(), ea);
        if (x.output != nullptr && x.output->IsOpen()) {
            Os().CommitOutput(static_cast<StreamFile*>(x.output.get())->handle);
        }
        x.output.reset();
        return r;
    }

    ZipOptions settings;  // frees the texts set with strdup
    SpecLists specs;
    ScriptedInput input;
    Reports reports;
    testsupport::ScratchDir scratch;
};

}  // namespace enginetest
