// Workers decoding ahead change nothing but time: for each archive and run
// below, standard output, standard error, the exit code and every file
// written (name, bytes, mode, date) are the same with VORSFX_THREADS=1 (no
// workers) and with four workers. The archives hold members of each method,
// encrypted ones (the password given, or typed at the prompt), damaged ones,
// members a worker streams (larger than it holds at once), and files that
// already exist, with the questions answered from a pipe; and runs that end
// while workers hold members: a damaged local header, Esc, a full disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

// The files the archives are made of: text and binary-like members above
// and below the size workers take, and one too large to be held whole.
const char kMakeTree[] = R"(
import os, random, sys
random.seed(15)
root = sys.argv[1]
words = [b'alpha ', b'beta ', b'gamma\n', b'delta ', b'window ', b'0123456789 ']
def text(n):
    out = bytearray()
    while len(out) < n:
        out += random.choice(words)
        if random.random() < 0.1: out.append(random.randrange(256))
    return bytes(out[:n])
def put(name, data):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, 'wb').write(data)
put('a.txt', text(200000))
put('dir/b.bin', bytes(random.randrange(256) for _ in range(150000)))
put('dir/c.txt', text(90000))
put('small.txt', text(1000))
put('d.txt', text(60000))
put('e.txt', text(400000))
if len(sys.argv) > 2: put('big.txt', text(17 << 20))
)";

// Damages a member: flips a byte in the middle of its data (its CRC no
// longer fits), makes its first Deflate block of the reserved type (a
// decoder's warning), ends its Deflate stream 2000 bytes early (its
// compressed size made smaller in both headers: the data run out near the
// end), or breaks the signature of its local header.
const char kDamage[] = R"(
import sys, zipfile
path, name, how = sys.argv[1], sys.argv[2], sys.argv[3]
archive = zipfile.ZipFile(path)
info = archive.getinfo(name)
data = bytearray(open(path, 'rb').read())
h = info.header_offset
start = h + 30 + int.from_bytes(data[h + 26:h + 28], 'little') + int.from_bytes(data[h + 28:h + 30], 'little')
def central():
    at = archive.start_dir
    while data[at + 46:at + 46 + int.from_bytes(data[at + 28:at + 30], 'little')] != name.encode():
        at += 46 + sum(int.from_bytes(data[at + i:at + i + 2], 'little') for i in (28, 30, 32))
    return at
if how == 'middle':
    data[start + info.compress_size // 2] ^= 0x55
elif how == 'head':
    data[start] |= 0x06
elif how == 'cut':
    size = (info.compress_size - 2000).to_bytes(4, 'little')
    data[h + 18:h + 22] = size
    c = central()
    data[c + 20:c + 24] = size
elif how == 'signature':
    data[h] ^= 0xFF
open(path, 'wb').write(data)
)";

struct Outcome {
    RunResult run;
    std::map<std::string, std::string> files;  // path: mode, date and bytes
};

// Every file and folder below dir, with what a run could have set on it (a
// folder's date is left out: files made in it set it to the time).
std::map<std::string, std::string> Tree(const std::string& dir) {
    std::map<std::string, std::string> tree;
    if (!std::filesystem::exists(dir)) return tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string path = item.path().string();
        struct stat st {};
        lstat(path.c_str(), &st);
        std::string what = std::to_string(st.st_mode);
        if (!S_ISDIR(st.st_mode)) what += " " + std::to_string(st.st_mtime);
        if (S_ISREG(st.st_mode)) what += " " + testsupport::ReadFileBytes(path);
        tree[path.substr(dir.size())] = what;
    }
    return tree;
}

class Threads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testsupport::ProgramAvailable("zip")) return;
        dir_ = new ScratchDir;
        ScratchDir& d = *dir_;
        d.Write("make.py", kMakeTree);
        d.Write("damage.py", kDamage);
        ASSERT_EQ(0, Sh("python3 make.py tree big && python3 make.py small", d.path()).exitCode);
        auto zip = [&d](const std::string& name, const std::string& options, const std::string& from) {
            ASSERT_EQ(0, Sh("cd " + from + " && zip -q -r -X " + options + " ../" + name + ".zip .",
                            d.path())
                             .exitCode);
        };
        zip("deflate", "-6", "tree");
        zip("stored", "-0", "small");
        zip("encrypted", "-P secret", "small");
        zip("damaged", "", "small");
        zip("damagedStored", "-0", "small");
        zip("damagedBig", "-1", "tree");
        zip("encryptedBig", "-P secret", "tree");
        // In a known order: a held member, the streamed one, then the rest.
        ASSERT_EQ(0, Sh("cd tree && zip -q -X -1 ../brokenBig.zip a.txt big.txt e.txt d.txt "
                        "small.txt dir/b.bin dir/c.txt",
                        d.path())
                         .exitCode);
        ASSERT_EQ(0, Sh("python3 damage.py damaged.zip e.txt middle && "
                        "python3 damage.py damaged.zip d.txt head && "
                        "python3 damage.py damagedStored.zip a.txt middle && "
                        "python3 damage.py damagedBig.zip big.txt middle && "
                        "python3 damage.py brokenBig.zip big.txt cut",
                        d.path())
                         .exitCode);
        if (testsupport::ProgramAvailable("7z")) {
            ASSERT_EQ(0, Sh("cd small && 7z a -tzip -mm=Deflate64 ../deflate64.zip . >/dev/null",
                            d.path())
                             .exitCode);
        }
        for (const char* name :
             {"deflate", "stored", "encrypted", "damaged", "damagedStored", "damagedBig",
              "encryptedBig", "brokenBig", "deflate64"}) {
            if (d.Exists(std::string(name) + ".zip")) {
                MakeSfx(d / (std::string(name) + ".zip"), d / (std::string(name) + ".exe"));
            }
        }
        // Made into a program first, which checks the local headers.
        ASSERT_EQ(0, Sh("python3 damage.py brokenBig.exe e.txt signature", d.path()).exitCode);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (dir_ == nullptr) GTEST_SKIP() << "zip is not installed";
    }

    // Runs the archive into a fresh out/ (prepared by `existing`: files
    // already there) with the given thread count; with fileLimit, through a
    // shell that limits the size of files written to that many blocks.
    static Outcome Run(const std::string& archive, const std::vector<std::string>& args,
                       const std::string& keys, const std::vector<std::string>& existing,
                       int fileLimit, const char* threads) {
        ScratchDir& d = *dir_;
        Sh("rm -rf out && mkdir out", d.path());
        for (const std::string& name : existing) d.Write("out/" + name, "old " + name);
        // The files that exist get one date, older than the members'.
        Sh("find out -type f -exec touch -d 2000-01-01 {} +", d.path());
        RunOptions options;
        options.workDir = d.path();
        options.stdinBytes = keys;
        options.env = {std::string("VORSFX_THREADS=") + threads};
        Outcome o;
        if (fileLimit == 0) {
            o.run = testsupport::RunProgram(d / (archive + ".exe"), args, options);
        } else {
            std::vector<std::string> shellArgs = {
                "-c", "ulimit -f " + std::to_string(fileLimit) + " && exec \"$0\" \"$@\"",
                d / (archive + ".exe")};
            shellArgs.insert(shellArgs.end(), args.begin(), args.end());
            o.run = testsupport::RunProgram("sh", shellArgs, options);
        }
        o.files = Tree(d / "out");
        return o;
    }

    static ScratchDir* dir_;
};

ScratchDir* Threads::dir_ = nullptr;

TEST_F(Threads, SameOutputAsOneThread) {
    struct Case {
        const char* archive;
        std::vector<std::string> args;
        std::string keys;
        std::vector<std::string> existing;
        int code;  // the same either way; checked so that a case tests what it says
        int fileLimit = 0;  // blocks of 512 bytes a file may take; 0: no limit
    };
    const Case kCases[] = {
        {"deflate", {"-test"}, "", {}, 0},
        {"deflate", {"out/"}, "", {}, 0},
        {"stored", {"-test"}, "", {}, 0},
        {"stored", {"out/"}, "", {}, 0},
        {"deflate64", {"-test"}, "", {}, 0},
        {"deflate64", {"-directories", "out/"}, "", {}, 0},
        {"encrypted", {"-password=secret", "-test"}, "", {}, 0},
        {"encrypted", {"-password=secret", "-directories", "out/"}, "", {}, 0},
        {"encrypted", {"-password", "out/"}, "secret\r", {}, 0},    // typed at the prompt
        {"encrypted", {"-password=wrong", "-test"}, "", {}, 9},
        {"encrypted", {"out/"}, "", {}, 9},                          // no password: skipped
        {"damaged", {"-test"}, "", {}, 1},
        {"damaged", {"out/"}, "", {}, 1},
        {"damagedStored", {"-test"}, "", {}, 1},
        {"damagedStored", {"-directories", "out/"}, "", {}, 1},
        // A streamed member found damaged when much of it is written.
        {"damagedBig", {"out/"}, "", {}, 1},
        // Existing files: yes, no, then all.
        {"deflate", {"-directories", "out/"}, "yna", {"a.txt", "d.txt", "e.txt", "dir/c.txt"}, 1},
        {"deflate", {"-overwrite=never", "out/"}, "", {"a.txt", "e.txt"}, 0},
        {"deflate", {"-extract=freshen", "-overwrite=all", "out/"}, "", {"e.txt", "big.txt"}, 0},
        {"deflate", {"-exclude=a.txt", "-sort=size", "-test"}, "", {}, 0},
        // A streamed encrypted member: its decrypted chunks go through the ring.
        {"encryptedBig", {"-password=secret", "-test"}, "", {}, 0},
        {"encryptedBig", {"-password=secret", "out/"}, "", {}, 0},
        // The disk fills while it is written: the run ends with workers at work.
        {"encryptedBig", {"-password=secret", "out/"}, "", {}, 11, 4096},
        // The streamed member's data end early, when most of it is written:
        // the file holds what the main thread decodes, not more. Then a
        // member's local header is damaged, ending the run while workers
        // hold the members after it.
        {"brokenBig", {"out/"}, "", {}, 47},
        {"brokenBig", {"-test"}, "", {}, 47},
        // Esc at the first member's question, with workers at the members
        // after it (the streamed one among them).
        {"brokenBig", {"out/"}, "\x1b", {"a.txt"}, 9},
    };
    for (const Case& c : kCases) {
        std::string what = std::string(c.archive);
        for (const std::string& a : c.args) what += " " + a;
        if (!c.existing.empty()) what += " (files exist)";
        if (c.fileLimit != 0) what += " (file size limited)";
        SCOPED_TRACE(what);
        if (!dir_->Exists(std::string(c.archive) + ".exe")) continue;  // no 7z
        const Outcome one = Run(c.archive, c.args, c.keys, c.existing, c.fileLimit, "1");
        const Outcome four = Run(c.archive, c.args, c.keys, c.existing, c.fileLimit, "4");
        EXPECT_EQ(c.code, one.run.exitCode) << one.run.err;
        EXPECT_EQ(one.run.exitCode, four.run.exitCode);
        EXPECT_EQ(one.run.out, four.run.out);
        EXPECT_EQ(one.run.err, four.run.err);
        EXPECT_TRUE(one.files == four.files);
        EXPECT_FALSE(one.files.empty() && c.args.back() == "out/" && c.code == 0);
    }
}

}  // namespace
}  // namespace sfxtest
