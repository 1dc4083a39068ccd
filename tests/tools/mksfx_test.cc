// mksfx: archives written by Info-ZIP zip, Python's zipfile and 7z, Zip64
// ones too, become self-extracting files that unzip and Python's zipfile
// read, with every stored position counting from the start of the output
// (in Zip64 fields and records past 4 GiB); unzip lists and extracts them;
// prefixes are dropped; what the stub cannot read is refused without
// touching any file; authenticity marking.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/av_record.h"
#include "codec/bytes.h"
#include "support.h"

// g++ 12 at -O3 reports false overlapping copies (-Wrestrict) inside
// std::string's operator+ when text is put in front of a temporary string,
// as this file builds its texts.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::string data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return data;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, got);
    std::fclose(f);
    return data;
}

void WriteFile(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct RunResult {
    int code = -1;
    std::string err;
};

const uint8_t* At(const std::string& s, size_t p) { return reinterpret_cast<const uint8_t*>(s.data()) + p; }

uint64_t LoadLe64(const uint8_t* p) { return LoadLe32(p) | uint64_t(LoadLe32(p + 4)) << 32; }

// `length` bytes of the file at `position`; fewer where the file ends.
std::string ReadPart(const std::string& path, uint64_t position, size_t length) {
    std::string data(length, '\0');
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "";
    size_t got = 0;
    if (fseeko(f, static_cast<off_t>(position), SEEK_SET) == 0)
        got = std::fread(data.data(), 1, length, f);
    std::fclose(f);
    data.resize(got);
    return data;
}

// The local header offset that the central header at `p` of `directory`
// leaves to its Zip64 extra block: behind the sizes the header leaves there.
uint64_t Zip64LocalOffset(const std::string& directory, size_t p) {
    size_t extra = p + 46 + LoadLe16(At(directory, p + 28));
    const size_t stop = extra + LoadLe16(At(directory, p + 30));
    for (; extra + 4 <= stop; extra += 4u + LoadLe16(At(directory, extra + 2))) {
        if (LoadLe16(At(directory, extra)) != 1) continue;
        size_t field = extra + 4;
        if (LoadLe32(At(directory, p + 24)) == 0xFFFFFFFF) field += 8;
        if (LoadLe32(At(directory, p + 20)) == 0xFFFFFFFF) field += 8;
        if (field + 8 <= stop) return LoadLe64(At(directory, field));
    }
    ADD_FAILURE() << "no Zip64 local header offset in the header at " << p;
    return 0;
}

// The self-extracting file's layout as a reader finds it: the last end
// record, the Zip64 end record where a locator stands in front of it, the
// central headers they announce and, through each header's own field or its
// Zip64 extra field, their local headers. A value in the end record that is
// no marker must agree with the Zip64 end record.
struct Layout {
    bool ok = false;
    bool zip64 = false;
    uint64_t directoryOffset = 0;
    std::vector<uint64_t> headers;  // positions of the central headers in the file
};

Layout ReadLayout(const std::string& path, uint64_t stubSize) {
    Layout l;
    const uint64_t size = fs::file_size(path);
    const uint64_t tailStart = size > 70000 ? size - 70000 : 0;
    const std::string tail = ReadPart(path, tailStart, size - tailStart);
    const size_t e = tail.rfind(std::string("PK\5\6", 4));
    if (e == std::string::npos || e + 22 > tail.size()) {
        ADD_FAILURE() << "no end record";
        return l;
    }
    const uint64_t end = tailStart + e;
    EXPECT_EQ(end + 22 + LoadLe16(At(tail, e + 20)), size) << "comment reaches the end";
    uint64_t count = LoadLe16(At(tail, e + 10));
    uint64_t directorySize = LoadLe32(At(tail, e + 12));
    l.directoryOffset = LoadLe32(At(tail, e + 16));
    uint64_t directoryEnd = end;
    if (e >= 20 && LoadLe32(At(tail, e - 20)) == 0x07064B50) {
        l.zip64 = true;
        directoryEnd = LoadLe64(At(tail, e - 12));
        const std::string record = ReadPart(path, directoryEnd, 56);
        if (record.size() != 56 || LoadLe32(At(record, 0)) != 0x06064B50) {
            ADD_FAILURE() << "no Zip64 end record where the locator says";
            return l;
        }
        EXPECT_EQ(directoryEnd + 12 + LoadLe64(At(record, 4)), end - 20)
            << "the Zip64 end record ends at the locator";
        auto agrees = [](uint64_t classic, uint64_t marker, uint64_t value) {
            return classic == marker || classic == value;
        };
        EXPECT_TRUE(agrees(count, 0xFFFF, LoadLe64(At(record, 32))));
        EXPECT_TRUE(agrees(directorySize, 0xFFFFFFFF, LoadLe64(At(record, 40))));
        EXPECT_TRUE(agrees(l.directoryOffset, 0xFFFFFFFF, LoadLe64(At(record, 48))));
        count = LoadLe64(At(record, 32));
        directorySize = LoadLe64(At(record, 40));
        l.directoryOffset = LoadLe64(At(record, 48));
    }
    EXPECT_EQ(l.directoryOffset + directorySize, directoryEnd)
        << "directory ends at the (Zip64) end record";
    EXPECT_GE(l.directoryOffset, stubSize);
    const std::string directory = ReadPart(path, l.directoryOffset, directorySize);
    size_t p = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (p + 46 > directory.size() || LoadLe32(At(directory, p)) != 0x02014B50) {
            ADD_FAILURE() << "central header " << i << " missing";
            return l;
        }
        l.headers.push_back(l.directoryOffset + p);
        uint64_t local = LoadLe32(At(directory, p + 42));
        if (local == 0xFFFFFFFF) local = Zip64LocalOffset(directory, p);
        EXPECT_GE(local, stubSize);
        EXPECT_EQ(std::string("PK\3\4", 4), ReadPart(path, local, 4))
            << "entry " << i << " local header at " << local;
        p += 46u + LoadLe16(At(directory, p + 28)) + LoadLe16(At(directory, p + 30)) +
             LoadLe16(At(directory, p + 32));
    }
    EXPECT_EQ(p, directory.size()) << "directory holds exactly the announced entries";
    l.ok = !::testing::Test::HasFailure();
    return l;
}

class MksfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A stand-in stub of a few KB; the real one is tested where it matters.
        std::string stub = "#!/bin/sh\nexit 0\n";
        for (int i = 0; stub.size() < 5000; ++i) stub += static_cast<char>(i * 37 + 11);
        stub_ = stub;
        WriteFile(Path("stub"), stub_);
        WriteFile(Path("a.txt"), "hello, world\n");
        std::string big;
        for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i * 7 % 1000) + "\n";
        WriteFile(Path("big.txt"), big);
        fs::create_directories(Path("sub/deeper"));
        WriteFile(Path("sub/empty"), "");
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs a shell command in the scratch folder; stdout is discarded.
    RunResult Sh(const std::string& command) const {
        testsupport::RunOptions options;
        options.workDir = dir_;
        const testsupport::RunResult run = testsupport::RunProgram("/bin/sh", {"-c", command}, options);
        RunResult r;
        r.code = run.exitCode;
        r.err = run.err;
        return r;
    }
    RunResult Mksfx(const std::vector<std::string>& args) const {
        std::string command = Quote(MKSFX_BIN);
        for (const std::string& a : args) command += " " + Quote(a);
        return Sh(command);
    }
    // Runs a Python script in the scratch folder; MKSFX and STUB are set.
    RunResult Python(const std::string& script) const {
        std::string prelude =
            "import os, random, struct, subprocess, sys, zipfile\n"
            "MKSFX, STUB = sys.argv[1], sys.argv[2]\n"
            "def plain(name='in.zip', comment=b''):\n"
            "    with zipfile.ZipFile(name, 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "        z.writestr('a.txt', 'hello\\n')\n"
            "        z.writestr('b/c.txt', 'x' * 5000)\n"
            "        z.comment = comment\n"
            "    return bytearray(open(name, 'rb').read())\n"
            "def save(b, name='in.zip'):\n"
            "    open(name, 'wb').write(b)\n"
            "def eocd(b):\n"
            "    return b.rfind(b'PK\\x05\\x06')\n"
            // The archive b (made by plain()) with a Zip64 end record and
            // locator; each central header leaves `fields` ('usize',
            // 'csize', 'offset', 'disk') to a Zip64 extra block at the start
            // of its extra field and needs version 4.5; with `markers` the
            // end record leaves its directory offset to the Zip64 end record.
            "def zip64(b, fields, extensible=b'', markers=True):\n"
            "    e = eocd(b)\n"
            "    count, size, offset = struct.unpack('<HII', b[e + 10:e + 20])\n"
            "    central, p = bytearray(), offset\n"
            "    for i in range(count):\n"
            "        n, x, c = struct.unpack('<HHH', b[p + 28:p + 34])\n"
            "        h = bytearray(b[p:p + 46 + n + x + c])\n"
            "        data = b''\n"
            "        for f, at, width, fmt in (('usize', 24, 4, '<Q'), ('csize', 20, 4, '<Q'),\n"
            "                                  ('offset', 42, 4, '<Q'), ('disk', 34, 2, '<I')):\n"
            "            if f in fields:\n"
            "                data += struct.pack(fmt, int.from_bytes(h[at:at + width], 'little'))\n"
            "                h[at:at + width] = b'\\xff' * width\n"
            "        h[46 + n:46 + n] = struct.pack('<HH', 1, len(data)) + data\n"
            "        h[30:32] = struct.pack('<H', x + 4 + len(data))\n"
            "        h[6:8] = struct.pack('<H', 45)\n"
            "        central += h\n"
            "        p += 46 + n + x + c\n"
            "    record = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44 + len(extensible), 45, 45,\n"
            "                         0, 0, count, count, len(central), offset) + extensible\n"
            "    end = bytearray(b[e:])\n"
            "    end[12:16] = struct.pack('<I', len(central))\n"
            "    if markers: end[16:20] = b'\\xff' * 4\n"
            "    locator = struct.pack('<IIQI', 0x07064b50, 0, offset + len(central), 1)\n"
            "    return bytearray(b[:offset] + central + record + locator + end)\n";
        WriteFile(Path("make.py"), prelude + script);
        return Sh("python3 make.py " + Quote(MKSFX_BIN) + " " + Quote(Path("stub")));
    }

    // Writes in.zip afresh, with a shell command or else a Python script,
    // and removes an earlier out.
    RunResult MakeArchive(const char* command, const char* script) const {
        fs::remove(Path("in.zip"));
        fs::remove(Path("out"));
        return command != nullptr ? Sh(command) : Python(script);
    }
    // Python's zipfile finds the same members with the same contents in
    // OUTPUT as in ARCHIVE, and their CRC-32 values check.
    RunResult PythonReadsTheSame(const std::string& archive, const std::string& output) const {
        return Python("a, b = zipfile.ZipFile('" + archive + "'), zipfile.ZipFile('" + output +
                      "')\n"
                      "assert b.testzip() is None\n"
                      "assert [(i.filename, a.read(i)) for i in a.infolist()] == "
                      "[(i.filename, b.read(i)) for i in b.infolist()]\n");
    }

    testsupport::ScratchDir scratch_;
    const std::string dir_ = scratch_.path();
    std::string stub_;
};

// Every maker's archive, Zip64 ones too: unzip tests the output cleanly (no
// complaint about bytes in front or wrong offsets), Python's zipfile reads
// the same members from it, every stored offset points at its record, the
// stub comes first, the archive's data follow unchanged, and the output is
// executable.
TEST_F(MksfxTest, ArchivesOfEveryMakerBecomeSelfExtracting) {
    struct Maker {
        const char* name;
        const char* command;         // shell, writes in.zip
        const char* script;          // or Python, with the helpers
        bool zip64;                  // the output has a Zip64 end record
        bool python = true;          // Python's zipfile reads the archive
    };
    const Maker kMakers[] = {
        {"zip", "zip -qr in.zip a.txt big.txt sub", nullptr, false},
        {"zip, comment", "zip -qr in.zip a.txt big.txt sub && echo 'a comment' | zip -qz in.zip",
         nullptr, false},
        {"python",
         "python3 -c \"import zipfile\n"
         "with zipfile.ZipFile('in.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    z.write('a.txt'); z.write('big.txt'); z.write('sub'); z.writestr('s.txt', 'stored', zipfile.ZIP_STORED)\n"
         "    z.comment = b'python comment'\"",
         nullptr, false},
        {"7z", "7z a -tzip -bd -bso0 in.zip a.txt big.txt sub", nullptr, false},
        {"16383 entries",
         "python3 -c \"import zipfile\n"
         "with zipfile.ZipFile('in.zip', 'w') as z:\n"
         "    [z.writestr('f%05d' % i, '') for i in range(16383)]\"",
         nullptr, false},
        // Zip64: offsets in central Zip64 fields and the end record's
        // directory offset left to the Zip64 end record.
        {"zip, Zip64 forced", "zip -qr -fz in.zip a.txt big.txt sub", nullptr, true},
        // A Zip64 end record beside real values in the end record, and
        // local Zip64 fields.
        {"zip from a pipe", "printf 'from a pipe\\n' | zip -q - a.txt big.txt - > in.zip", nullptr,
         true},
        // Data descriptors with 8-byte sizes, local Zip64 fields.
        {"zip streamed", "printf 'from a pipe\\n' | zip -q - a.txt big.txt - | cat > in.zip",
         nullptr, false},
        {"7z from a pipe",
         "7z a -tzip -bd -bso0 in.zip a.txt big.txt && "
         "printf 'from a pipe\\n' | 7z a -tzip -bd -bso0 -sipiped.txt in.zip",
         nullptr, false},
        {"python, Zip64 forced", nullptr,
         "with zipfile.ZipFile('in.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    for name in ('a.txt', 'big.txt'):\n"
         "        with z.open(name, 'w', force_zip64=True) as f: f.write(open(name, 'rb').read())",
         false},
        {"every Zip64 field", nullptr, "save(zip64(plain(), ('usize', 'csize', 'offset', 'disk')))",
         true},
        // Found by the locator's offset, not right in front of the locator
        // (where Python's zipfile alone looks for it).
        {"Zip64 end record with extensible data", nullptr,
         "save(zip64(plain(), ('offset',), extensible=b'\\x01\\x02' * 7, markers=False))", true,
         false},
    };
    const mode_t mask = umask(0);
    umask(mask);
    for (const Maker& m : kMakers) {
        SCOPED_TRACE(m.name);
        RunResult made = MakeArchive(m.command, m.script);
        ASSERT_EQ(0, made.code) << made.err;
        const std::string input = ReadFile(Path("in.zip"));

        RunResult r = Mksfx({"--stub", "stub", "in.zip", "out"});
        ASSERT_EQ(0, r.code) << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_EQ(input, ReadFile(Path("in.zip"))) << "input unchanged";
        RunResult t = Sh("unzip -tq out");
        EXPECT_EQ(0, t.code) << t.err;
        EXPECT_EQ("", t.err);
        if (m.python) {
            RunResult py = PythonReadsTheSame("in.zip", "out");
            EXPECT_EQ(0, py.code) << py.err;
        }

        const std::string out = ReadFile(Path("out"));
        ASSERT_GT(out.size(), stub_.size());
        EXPECT_EQ(stub_, out.substr(0, stub_.size()));
        Layout l = ReadLayout(Path("out"), stub_.size());
        ASSERT_TRUE(l.ok);
        EXPECT_EQ(m.zip64, l.zip64);
        size_t dataLength = l.directoryOffset - stub_.size();
        EXPECT_EQ(input.substr(0, dataLength), out.substr(stub_.size(), dataLength));

        struct stat st {};
        ASSERT_EQ(0, stat(Path("out").c_str(), &st));
        EXPECT_EQ(0755u & ~mask, st.st_mode & 07777u);
    }
}

// A stub past 4 GiB pushes every offset past what 32 bits hold: the local
// header offsets go to Zip64 extra fields (new blocks, behind the sizes of
// existing ones, or into the offsets these already hold) and the directory
// offset to a Zip64 end record, made where the archive has none; unzip and
// Python's zipfile read the output. The stub is a sparse file, and holes
// stay holes in the output, so the test writes next to nothing.
TEST_F(MksfxTest, OffsetsPast4GiBGoToZip64Fields) {
    const uint64_t kStubSize = (uint64_t(1) << 32) + 4321;
    WriteFile(Path("huge"), "#!/bin/sh\nexit 0\n");
    std::error_code failed;
    fs::resize_file(Path("huge"), kStubSize, failed);
    if (failed)
        GTEST_SKIP() << "the file system cannot hold a sparse 4 GiB file: " << failed.message();
    struct stat st {};
    ASSERT_EQ(0, stat(Path("huge").c_str(), &st));
    if (st.st_blocks > 2048) GTEST_SKIP() << "the file system fills holes";
    {
        const int fd = open(Path("huge").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const off_t data = lseek(fd, 1 << 20, SEEK_DATA);
        const int error = errno;
        close(fd);
        if (data >= 0 || error != ENXIO)
            GTEST_SKIP() << "the file system does not report holes (the output would take 4 GiB)";
    }

    struct Case {
        const char* name;
        const char* command;         // shell, writes in.zip
        const char* script;          // or Python, with the helpers
        std::vector<std::string> args;
    };
    const Case kCases[] = {
        {"no Zip64 records", "zip -qr in.zip a.txt big.txt sub", nullptr, {}},
        {"Zip64 fields holding sizes", "zip -qr -fz in.zip a.txt big.txt sub", nullptr, {}},
        {"Zip64 fields holding offsets", nullptr, "save(zip64(plain(), ('offset',)))", {}},
        {"marked", "zip -qr in.zip a.txt big.txt sub", nullptr, {"--maker", "Example Maker"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RunResult made = MakeArchive(c.command, c.script);
        ASSERT_EQ(0, made.code) << made.err;

        std::vector<std::string> args = {"--stub", "huge"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("in.zip");
        args.push_back("out");
        RunResult r = Mksfx(args);
        ASSERT_EQ(0, r.code) << r.err;
        ASSERT_EQ(0, stat(Path("out").c_str(), &st));
        EXPECT_LT(st.st_blocks, 4096) << "the output keeps the stub's holes";

        Layout l = ReadLayout(Path("out"), kStubSize);
        EXPECT_TRUE(l.ok && l.zip64);
        for (uint64_t header : l.headers)  // version needed to extract: 4.5, Zip64
            EXPECT_LE(45, static_cast<uint8_t>(ReadPart(Path("out"), header + 6, 1)[0]));
        RunResult t = Sh("unzip -tq out");
        EXPECT_EQ(0, t.code) << t.err;
        EXPECT_EQ("", t.err);
        RunResult py = PythonReadsTheSame("in.zip", "out");
        EXPECT_EQ(0, py.code) << py.err;
    }
}

// Whatever lies in front of the archive is dropped: an unrelated prefix with
// offsets counting from the archive, a prefix whose offsets were made to
// count from the file (zip -A), and an earlier self-extracting file. All give
// the same bytes as the bare archive.
TEST_F(MksfxTest, PrefixesAreDropped) {
    ASSERT_EQ(0, Sh("zip -qr in.zip a.txt big.txt sub && head -c 3000 big.txt > junk").code);
    ASSERT_EQ(0, Mksfx({"--stub", "stub", "in.zip", "want"}).code);
    const std::string want = ReadFile(Path("want"));
    struct Prefixed { const char* name; const char* command; };
    const Prefixed kPrefixed[] = {
        {"plain prefix", "cat junk in.zip > p.zip"},
        {"absolute offsets", "cat junk in.zip > p.zip && zip -qA p.zip"},
        {"earlier self-extracting file", "cp want p.zip"},
        {"other stub", "$MKSFX --stub junk in.zip p.zip"},
    };
    for (const Prefixed& p : kPrefixed) {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(0, Sh("MKSFX=" + Quote(MKSFX_BIN) + "; " + p.command).code);
        RunResult r = Mksfx({"--stub", "stub", "p.zip", "out"});
        ASSERT_EQ(0, r.code) << r.err;
        EXPECT_TRUE(want == ReadFile(Path("out")));
    }
}

// Without --stub the vorsfx beside mksfx goes in front.
TEST_F(MksfxTest, DefaultStubIsTheOneBesideMksfx) {
    ASSERT_EQ(0, Sh("zip -qr in.zip a.txt").code);
    RunResult r = Mksfx({"in.zip", "out"});
    ASSERT_EQ(0, r.code) << r.err;
    const std::string stub = ReadFile(VORSFX_BIN);
    const std::string out = ReadFile(Path("out"));
    ASSERT_FALSE(stub.empty());
    EXPECT_TRUE(out.compare(0, stub.size(), stub) == 0);
    EXPECT_TRUE(ReadLayout(Path("out"), stub.size()).ok);
    EXPECT_EQ(0, Sh("unzip -tq out").code);
}

// A self-extracting file is also an ordinary ZIP archive: unzip lists the
// members and extracts them as they were, without running the stub.
TEST_F(MksfxTest, UnzipListsAndExtractsTheOutput) {
    ASSERT_EQ(0, Sh("zip -qr in.zip a.txt big.txt sub").code);
    ASSERT_EQ(0, Mksfx({"in.zip", "out"}).code);

    RunResult listed = Sh("unzip -l out > list");
    ASSERT_EQ(0, listed.code) << listed.err;
    EXPECT_EQ("", listed.err);
    const std::string list = ReadFile(Path("list"));
    for (const char* name : {"a.txt", "big.txt", "sub/deeper/", "sub/empty"})
        EXPECT_NE(std::string::npos, list.find(std::string(" ") + name + "\n")) << name << list;

    RunResult extracted = Sh("mkdir x && cd x && unzip -q ../out");
    ASSERT_EQ(0, extracted.code) << extracted.err;
    EXPECT_EQ("", extracted.err);
    EXPECT_EQ(ReadFile(Path("a.txt")), ReadFile(Path("x/a.txt")));
    EXPECT_TRUE(ReadFile(Path("big.txt")) == ReadFile(Path("x/big.txt")));
    EXPECT_TRUE(fs::is_directory(Path("x/sub/deeper")));
    EXPECT_TRUE(fs::is_regular_file(Path("x/sub/empty")));
    EXPECT_EQ(0u, fs::file_size(Path("x/sub/empty")));
}

// Refusals: exit status, one "mksfx: " line naming the cause, and no file
// changed: the input stays as it was, OUTPUT stays absent or keeps its old
// contents, and no temporary file is left behind.
TEST_F(MksfxTest, RefusalsChangeNothing) {
    struct Refusal {
        const char* name;
        const char* script;               // Python, writes in.zip (and what else it needs)
        std::vector<std::string> args;    // before ARCHIVE OUTPUT
        const char* output;
        int code;
        const char* reason;
    };
    const Refusal kRefusals[] = {
        {"not a zip", "save(b'just some text\\n' * 50)", {}, "out", 1, "not a ZIP archive"},
        {"empty file", "save(b'')", {}, "out", 1, "not a ZIP archive"},
        {"Zip64 locator without its record",
         "b = plain(); e = eocd(b); b[e:e] = struct.pack('<IIQI', 0x07064b50, 0, 0, 1); save(b)",
         {}, "out", 1, "Zip64 end record is not where its locator says"},
        {"Zip64 marker in the end record without a Zip64 end record",
         "b = plain(); e = eocd(b); b[e+16:e+20] = b'\\xff' * 4; save(b)",
         {}, "out", 1, "Zip64 end record, which the archive lacks"},
        {"Zip64 marker in a central header without a Zip64 field",
         "b = plain(); p = b.find(b'PK\\x01\\x02'); b[p+42:p+46] = b'\\xff' * 4; save(b)",
         {}, "out", 1, "Zip64 extra field, which is missing"},
        {"Zip64 field too short for the markers",
         "b = zip64(plain(), ('offset',)); p = b.find(b'PK\\x01\\x02')\n"
         "b[p+20:p+24] = b'\\xff' * 4; save(b)",
         {}, "out", 1, "Zip64 extra field is too short"},
        {"Zip64 locator counting two disks",
         "b = zip64(plain(), ('offset',)); l = b.rfind(b'PK\\x06\\x07')\n"
         "b[l+16:l+20] = struct.pack('<I', 2); save(b)",
         {}, "out", 1, "split"},
        {"Zip64 field naming another disk",
         "b = plain(); p = b.find(b'PK\\x01\\x02'); b[p+34:p+36] = b'\\x01\\x00'\n"
         "save(zip64(b, ('disk',)))",
         {}, "out", 1, "split"},
        {"16384 entries in the Zip64 end record",
         "b = zip64(plain(), ('offset',)); r = b.rfind(b'PK\\x06\\x06')\n"
         "b[r+24:r+40] = struct.pack('<QQ', 16384, 16384); save(b)",
         {}, "out", 1, "too many entries: 16384"},
        // The low 32 bits of the size (1) would leave the members apart.
        {"Zip64 size covering the next member",
         "b = zip64(plain(), ('csize',)); p = b.find(b'PK\\x01\\x02')\n"
         "n = struct.unpack('<H', b[p+28:p+30])[0]\n"
         "b[p+50+n:p+58+n] = struct.pack('<Q', 2**32 + 1); save(b)",
         {}, "out", 1, "overlapping members"},
        {"split",
         "open('rnd.bin', 'wb').write(random.Random(1).randbytes(200000))\n"
         "subprocess.run(['zip', '-qs', '64k', 'in.zip', 'rnd.bin'], check=True)",
         {}, "out", 1, "split"},
        {"16384 entries",
         "with zipfile.ZipFile('in.zip', 'w') as z:\n"
         "    [z.writestr('f%05d' % i, '') for i in range(16384)]",
         {}, "out", 1, "too many entries"},
        {"entry missing from directory",
         "b = plain(); e = eocd(b)\n"
         "b[e+8:e+12] = struct.pack('<HH', 3, 3); save(b)",
         {}, "out", 1, "does not hold the 3 entries"},
        {"comment cut short", "save(plain(comment=b'c' * 40)[:-5])", {}, "out", 1, "truncated"},
        {"front cut off", "save(plain()[100:])", {}, "out", 1, "outside the file"},
        {"local header damaged", "b = plain(); b[0:4] = b'XXXX'; save(b)", {}, "out", 1,
         "does not point at a local header"},
        // A stub past 4 GiB moves the offset into a Zip64 field, for which
        // a central header of the longest size has no room.
        {"no room for a Zip64 offset",
         "with zipfile.ZipFile('in.zip', 'w') as z:\n"
         "    i = zipfile.ZipInfo('a.txt')\n"
         "    i.extra = struct.pack('<HH', 0xCAFE, 65306) + bytes(65306)\n"
         "    z.writestr(i, 'hi')\n"
         "open('huge', 'wb').truncate(2**32 + 10)",
         {"--stub", "huge"}, "out", 1, "no room for the Zip64 local header offset"},
        {"overlapping members",
         "b = plain(); first = b.find(b'PK\\x01\\x02'); second = b.find(b'PK\\x01\\x02', first + 1)\n"
         "b[second + 16:second + 28] = b[first + 16:first + 28]\n"
         "b[second + 42:second + 46] = b[first + 42:first + 46]; save(b)",
         {}, "out", 1, "overlapping members"},
        {"output is the archive", "plain()", {}, "in.zip", 1, "is the archive itself"},
        {"marked twice",
         "plain('p.zip'); subprocess.run([MKSFX, '--stub', STUB, '--maker', 'M', 'p.zip', 'in.zip'], check=True)",
         {"--maker", "N"}, "out", 1, "already carries an authenticity record"},
        {"empty maker", "plain()", {"--maker", ""}, "out", 1, "non-empty"},
        {"maker with a tab", "plain()", {"--maker", "a\tb"}, "out", 1, "control characters"},
        {"stub missing", "plain()", {"--stub", "nothing"}, "out", 1, "cannot open the stub"},
        {"stub cut short",
         "plain(); real = os.path.join(os.path.dirname(MKSFX), 'vorsfx')\n"
         "open('cut', 'wb').write(open(real, 'rb').read()[:100000])",
         {"--stub", "cut"}, "out", 1, "is cut short"},
        {"unknown option", "plain()", {"--bogus"}, "out", 2, "unknown option"},
        {"further alone", "plain()", {"--further", "x"}, "out", 2, "--further needs --maker"},
    };
    for (const Refusal& c : kRefusals) {
        SCOPED_TRACE(c.name);
        for (const fs::directory_entry& e : fs::directory_iterator(dir_))
            if (e.path().filename() != "stub") fs::remove_all(e.path());
        RunResult made = Python(c.script);
        ASSERT_EQ(0, made.code) << made.err;
        const std::string input = ReadFile(Path("in.zip"));
        for (bool existing : {false, true}) {
            SCOPED_TRACE(existing ? "OUTPUT exists" : "OUTPUT absent");
            const bool outputIsInput = std::string(c.output) == "in.zip";
            if (!existing && outputIsInput) continue;
            if (existing && !outputIsInput) WriteFile(Path(c.output), "previous contents");
            const std::string before = ReadFile(Path(c.output));
            std::set<std::string> names;
            for (const fs::directory_entry& e : fs::directory_iterator(dir_))
                names.insert(e.path().filename());

            std::vector<std::string> args = c.args;
            args.push_back("in.zip");
            args.push_back(c.output);
            RunResult r = Mksfx(args);
            EXPECT_EQ(c.code, r.code);
            EXPECT_EQ(0u, r.err.find("mksfx: ")) << r.err;
            EXPECT_NE(std::string::npos, r.err.find(c.reason)) << r.err;

            EXPECT_EQ(input, ReadFile(Path("in.zip")));
            EXPECT_EQ(existing, fs::exists(Path(c.output)));
            EXPECT_EQ(before, ReadFile(Path(c.output)));
            std::set<std::string> after;
            for (const fs::directory_entry& e : fs::directory_iterator(dir_))
                after.insert(e.path().filename());
            EXPECT_EQ(names, after);
        }
    }
}

// Marking: every entry gets internal bit 1 and host 0, the first entry's
// central extra field gets the one id-7 record built from the tally of the
// marked entries, and nothing else in the entries changes.
TEST_F(MksfxTest, MakerMarksEntriesAndAddsOneRecord) {
    // Info-ZIP records host 3 (Unix) and extra fields, so both the host
    // change and the append behind existing blocks are exercised.
    ASSERT_EQ(0, Sh("zip -qr in.zip a.txt big.txt sub").code);
    ASSERT_EQ(0, Mksfx({"--stub", "stub", "in.zip", "plain"}).code);
    RunResult r = Mksfx({"--stub", "stub", "--maker", "Example Maker Ltd",
                         "--further", "Further text.", "in.zip", "out"});
    ASSERT_EQ(0, r.code) << r.err;
    RunResult t = Sh("unzip -tq out");
    EXPECT_EQ(0, t.code) << t.err;

    const std::string plain = ReadFile(Path("plain"));
    const std::string out = ReadFile(Path("out"));
    Layout before = ReadLayout(Path("plain"), stub_.size());
    Layout after = ReadLayout(Path("out"), stub_.size());
    ASSERT_TRUE(before.ok && after.ok);
    ASSERT_EQ(before.headers.size(), after.headers.size());
    ASSERT_EQ(before.directoryOffset, after.directoryOffset);
    EXPECT_EQ(plain.substr(0, before.directoryOffset), out.substr(0, after.directoryOffset));

    uint32_t sum = 0;
    int records = 0;
    std::string record;
    for (size_t i = 0; i < after.headers.size(); ++i) {
        SCOPED_TRACE(i);
        const size_t a = after.headers[i], b = before.headers[i];
        EXPECT_EQ(0, out[a + 5]) << "host byte";
        EXPECT_EQ(plain[b + 4], out[a + 4]) << "version made by, low byte";
        uint16_t internal = LoadLe16(At(out, a + 36));
        EXPECT_EQ(LoadLe16(At(plain, b + 36)) | 2, internal);
        // Fields from version needed to the extra length, and from the
        // comment length to the local offset apart from the internal attributes.
        EXPECT_EQ(plain.substr(b + 6, 24), out.substr(a + 6, 24));
        EXPECT_EQ(plain.substr(b + 32, 4), out.substr(a + 32, 4));
        EXPECT_EQ(plain.substr(b + 38, 8), out.substr(a + 38, 8));
        sum += LoadLe32(At(out, a + 16)) +
               ((internal & 4) ? LoadLe32(At(out, a + 38)) : LoadLe32(At(out, a + 12)));

        uint16_t name = LoadLe16(At(out, a + 28)), extra = LoadLe16(At(out, a + 30));
        uint16_t oldExtra = LoadLe16(At(plain, b + 30));
        EXPECT_EQ(plain.substr(b + 46, name + oldExtra), out.substr(a + 46, name + oldExtra));
        for (size_t p = a + 46 + name, stop = p + extra; p + 4 <= stop;
             p += 4u + LoadLe16(At(out, p + 2))) {
            if (LoadLe16(At(out, p)) != 7) continue;
            ++records;
            EXPECT_EQ(0u, i) << "record in the first entry";
            record = out.substr(p, 4u + LoadLe16(At(out, p + 2)));
        }
    }
    EXPECT_EQ(1, records);
    std::vector<uint8_t> want = BuildAvRecord(sum, "Example Maker Ltd", "Further text.");
    EXPECT_EQ(std::string(want.begin(), want.end()), record);
}

}  // namespace
