// mksfx: archives written by Info-ZIP zip, Python's zipfile and 7z become
// self-extracting files that unzip accepts, with every stored position
// counting from the start of the output; prefixes are dropped; what the stub
// cannot read is refused without touching any file; authenticity marking.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The self-extracting file's layout as the stub reads it: the last end
// record, the central headers it announces, their local headers.
struct Layout {
    bool ok = false;
    size_t directoryOffset = 0;
    std::vector<size_t> headers;  // positions of the central headers in the file
};

Layout ReadLayout(const std::string& f, size_t stubSize) {
    Layout l;
    size_t end = f.rfind(std::string("PK\5\6", 4));
    EXPECT_NE(end, std::string::npos);
    if (end == std::string::npos || end + 22 > f.size()) return l;
    uint32_t count = LoadLe16(At(f, end + 10));
    uint32_t size = LoadLe32(At(f, end + 12));
    l.directoryOffset = LoadLe32(At(f, end + 16));
    EXPECT_EQ(end + 22 + LoadLe16(At(f, end + 20)), f.size()) << "comment reaches the end";
    EXPECT_EQ(l.directoryOffset + size, end) << "directory ends at the end record";
    EXPECT_GE(l.directoryOffset, stubSize);
    size_t p = l.directoryOffset;
    for (uint32_t i = 0; i < count; ++i) {
        if (p + 46 > end || LoadLe32(At(f, p)) != 0x02014B50) {
            ADD_FAILURE() << "central header " << i << " missing";
            return l;
        }
        l.headers.push_back(p);
        uint32_t local = LoadLe32(At(f, p + 42));
        EXPECT_GE(local, stubSize);
        EXPECT_TRUE(local + 4 <= f.size() && LoadLe32(At(f, local)) == 0x04034B50)
            << "entry " << i << " local header at " << local;
        p += 46u + LoadLe16(At(f, p + 28)) + LoadLe16(At(f, p + 30)) + LoadLe16(At(f, p + 32));
    }
    EXPECT_EQ(p, end) << "directory holds exactly the announced entries";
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
            "    return b.rfind(b'PK\\x05\\x06')\n";
        WriteFile(Path("make.py"), prelude + script);
        return Sh("python3 make.py " + Quote(MKSFX_BIN) + " " + Quote(Path("stub")));
    }

    testsupport::ScratchDir scratch_;
    const std::string dir_ = scratch_.path();
    std::string stub_;
};

// Every maker's archive: unzip tests the output cleanly (no complaint about
// bytes in front or wrong offsets), the stub comes first, the archive's data
// follow unchanged, and the output is executable.
TEST_F(MksfxTest, ArchivesOfEveryMakerBecomeSelfExtracting) {
    struct Maker { const char* name; const char* command; };
    const Maker kMakers[] = {
        {"zip", "zip -qr in.zip a.txt big.txt sub"},
        {"zip, comment", "zip -qr in.zip a.txt big.txt sub && echo 'a comment' | zip -qz in.zip"},
        {"python",
         "python3 -c \"import zipfile\n"
         "with zipfile.ZipFile('in.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    z.write('a.txt'); z.write('big.txt'); z.write('sub'); z.writestr('s.txt', 'stored', zipfile.ZIP_STORED)\n"
         "    z.comment = b'python comment'\""},
        {"7z", "7z a -tzip -bd -bso0 in.zip a.txt big.txt sub"},
        {"16383 entries",
         "python3 -c \"import zipfile\n"
         "with zipfile.ZipFile('in.zip', 'w') as z:\n"
         "    [z.writestr('f%05d' % i, '') for i in range(16383)]\""},
    };
    const mode_t mask = umask(0);
    umask(mask);
    for (const Maker& m : kMakers) {
        SCOPED_TRACE(m.name);
        fs::remove(Path("in.zip"));
        fs::remove(Path("out"));
        ASSERT_EQ(0, Sh(m.command).code);
        const std::string input = ReadFile(Path("in.zip"));

        RunResult r = Mksfx({"--stub", "stub", "in.zip", "out"});
        ASSERT_EQ(0, r.code) << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_EQ(input, ReadFile(Path("in.zip"))) << "input unchanged";
        RunResult t = Sh("unzip -tq out");
        EXPECT_EQ(0, t.code) << t.err;

        const std::string out = ReadFile(Path("out"));
        ASSERT_GT(out.size(), stub_.size());
        EXPECT_EQ(stub_, out.substr(0, stub_.size()));
        Layout l = ReadLayout(out, stub_.size());
        ASSERT_TRUE(l.ok);
        size_t dataLength = l.directoryOffset - stub_.size();
        EXPECT_EQ(input.substr(0, dataLength), out.substr(stub_.size(), dataLength));

        struct stat st {};
        ASSERT_EQ(0, stat(Path("out").c_str(), &st));
        EXPECT_EQ(0755u & ~mask, st.st_mode & 07777u);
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
    EXPECT_TRUE(ReadLayout(out, stub.size()).ok);
    EXPECT_EQ(0, Sh("unzip -tq out").code);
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
        {"zip64 local header",
         "with zipfile.ZipFile('in.zip', 'w') as z:\n"
         "    with z.open('a.txt', 'w', force_zip64=True) as f: f.write(b'hi')",
         {}, "out", 1, "Zip64"},
        {"zip64 locator",
         "b = plain(); e = eocd(b); b[e:e] = struct.pack('<IIQI', 0x07064b50, 0, 0, 1); save(b)",
         {}, "out", 1, "Zip64"},
        {"zip64 marker in end record", "b = plain(); e = eocd(b); b[e+16:e+20] = b'\\xff' * 4; save(b)",
         {}, "out", 1, "Zip64"},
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
        {"past 4 GiB", "plain(); open('huge', 'wb').truncate(2**32 - 10)", {"--stub", "huge"},
         "out", 1, "4 GiB"},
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
    Layout before = ReadLayout(plain, stub_.size());
    Layout after = ReadLayout(out, stub_.size());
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
