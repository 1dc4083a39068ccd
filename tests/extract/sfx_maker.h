// Helpers for the end-to-end extraction tests: archives written by Python's
// zipfile (any name, method, date, attributes), by zip and 7z from a folder,
// turned into self-extracting files with mksfx, and a runner for them.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace sfxtest {

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

// Runs a shell command line (tools are found through PATH).
inline RunResult Sh(const std::string& command, const std::string& workDir = "") {
    RunOptions options;
    options.workDir = workDir;
    options.timeoutMs = 60000;
    return testsupport::RunProgram("/bin/sh", {"-c", command}, options);
}

inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct PyMember {
    std::string name;
    std::string data;
    int method = 8;                         // 0 stored, 8 deflated
    int date[6] = {2001, 9, 1, 12, 34, 56}; // local time; seconds even
    uint32_t external = 0x20;               // DOS archived
    int system = 0;                         // host byte of version made by
};

// Writes an archive with Python's zipfile; names are taken byte for byte.
inline void PyZip(const std::string& zipPath, const std::vector<PyMember>& members) {
    std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "def add(n, d, m, dt, ext, sysb):\n"
        "    zi = zipfile.ZipInfo(bytes.fromhex(n).decode('ascii'), date_time=dt)\n"
        "    zi.compress_type = m\n"
        "    zi.external_attr = ext\n"
        "    zi.create_system = sysb\n"
        "    z.writestr(zi, bytes.fromhex(d))\n";
    for (const PyMember& m : members) {
        char dt[64];
        std::snprintf(dt, sizeof dt, "(%d,%d,%d,%d,%d,%d)", m.date[0], m.date[1], m.date[2],
                      m.date[3], m.date[4], m.date[5]);
        script += "add('" + Hex(m.name) + "', '" + Hex(m.data) + "', " +
                  std::to_string(m.method) + ", " + dt + ", " + std::to_string(m.external) +
                  ", " + std::to_string(m.system) + ")\n";
    }
    script += "z.close()\n";
    std::string scriptPath = zipPath + ".py";
    ASSERT_TRUE(testsupport::WriteFileBytes(scriptPath, script));
    RunResult r = Sh("python3 '" + scriptPath + "' '" + zipPath + "'");
    ASSERT_EQ(0, r.exitCode) << r.err;
}

// Joins the stub and the archive.
inline void MakeSfx(const std::string& zipPath, const std::string& sfxPath) {
    RunResult r = testsupport::RunProgram(testsupport::MksfxBin(), {zipPath, sfxPath});
    ASSERT_EQ(0, r.exitCode) << r.err;
}

// Runs a self-extracting file in workDir with scripted keys on standard input.
inline RunResult RunSfx(const std::string& sfx, const std::vector<std::string>& args,
                        const std::string& workDir, const std::string& keys = "") {
    RunOptions options;
    options.workDir = workDir;
    options.stdinBytes = keys;
    return testsupport::RunProgram(sfx, args, options);
}

inline bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The DOS attribute bits kept in user.DOSATTRIB ("0x" + hex), or -1.
inline long DosAttributes(const std::string& path) {
    char value[64] = {};
    ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
    if (n <= 0) return -1;
    return std::strtol(value, nullptr, 16);
}

}  // namespace sfxtest
