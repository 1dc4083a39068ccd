// Helpers for the end-to-end extraction tests: archives written by Python's
// zipfile (any name, method, date, attributes), by zip and 7z from a folder,
// turned into self-extracting files with mksfx, and a runner for them.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/bytes.h"
#include "codec/crypt.h"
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

// A wrong password for the zip at zipPath that fails the check byte of every
// encrypted member: the traditional scheme checks one byte of the member's
// random encryption header, so a fixed wrong password would pass it for one
// member in 256 and the run would go on to decrypt garbage. Answers the first
// of base, base + "1", base + "2", ... that every member refuses.
inline std::string WrongPassword(const std::string& zipPath, const std::string& base = "wrong") {
    const std::string z = testsupport::ReadFileBytes(zipPath);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(z.data());
    size_t end = z.size() >= 22 ? z.size() - 22 : 0;
    while (end > 0 && LoadLe32(b + end) != 0x06054b50) --end;
    if (z.size() < 22 || LoadLe32(b + end) != 0x06054b50) {
        ADD_FAILURE() << "no end record in " << zipPath;
        return base;
    }
    // The decryption header and the byte it must end with, per encrypted member.
    struct Check {
        uint8_t header[12];
        uint8_t want;
    };
    std::vector<Check> checks;
    size_t at = LoadLe32(b + end + 16);
    for (uint32_t n = LoadLe16(b + end + 10); n > 0; --n) {
        if (at + 46 > z.size() || LoadLe32(b + at) != 0x02014b50) {
            ADD_FAILURE() << "damaged central directory in " << zipPath;
            return base;
        }
        const uint16_t flags = LoadLe16(b + at + 8);
        const size_t local = LoadLe32(b + at + 42);
        if ((flags & 1) != 0 && local + 30 <= z.size()) {
            const size_t data = local + 30 + LoadLe16(b + local + 26) + LoadLe16(b + local + 28);
            if (data + 12 <= z.size()) {
                Check c;
                std::memcpy(c.header, b + data, 12);
                // Members with a data descriptor check the time's high byte.
                c.want = (flags & 8) != 0 ? b[at + 13] : b[at + 19];
                checks.push_back(c);
            }
        }
        at += 46 + LoadLe16(b + at + 28) + LoadLe16(b + at + 30) + LoadLe16(b + at + 32);
    }
    for (int i = 0; i < 10000; ++i) {
        const std::string candidate = i == 0 ? base : base + std::to_string(i);
        bool refused = true;
        for (const Check& c : checks) {
            uint8_t header[12];
            std::memcpy(header, c.header, 12);
            ZipKeys keys;
            keys.DecryptHeader(candidate.c_str(), header);
            if (header[11] == c.want) refused = false;
        }
        if (refused) return candidate;
    }
    ADD_FAILURE() << "no refused password for " << zipPath;
    return base;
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
