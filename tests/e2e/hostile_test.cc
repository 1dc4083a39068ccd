// Hostile objects in the target directory, planted by someone else before the
// run: links that lead outside (to nothing, to a file, to a directory), hard
// links, FIFOs, device nodes, files where a directory entry wants a
// directory; and hostile archives: members that overlap, control bytes in a
// name and in the comment. Whatever the overwrite policy, nothing outside the target
// changes (contents, mode, extended attributes, times), the run ends with its
// report and never hangs. Each case runs as root and as nobody.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../archive/zip_builder.h"
#include "../extract/sfx_maker.h"
#include "support.h"
#include "unprivileged.h"

namespace sfxtest {
namespace {

using testzip::Member;

// A member packed on Unix with a permission mode.
Member File(const std::string& name, const std::string& data, uint32_t mode = 0644) {
    return Member{.name = name, .data = data, .external = ((0100000u | mode) << 16) | 0x20,
                  .versionMadeBy = 0x0314};
}
Member Dir(const std::string& name, uint32_t mode = 0777) {
    return Member{.name = name, .data = "", .external = ((040000u | mode) << 16) | 0x10,
                  .versionMadeBy = 0x0314};
}

// What a tree holds, object by object: type and mode, owner, size, time of
// the last change of contents, contents or link text, extended attributes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    std::function<void(const std::string&)> walk = [&](const std::string& rel) {
        std::string path = rel.empty() ? root : root + "/" + rel;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return;
        std::string d = "mode " + std::to_string(st.st_mode) + " uid " + std::to_string(st.st_uid) +
                        " size " + std::to_string(st.st_size) + " mtime " +
                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) d += " data " + testsupport::ReadFileBytes(path);
        if (S_ISLNK(st.st_mode)) {
            char text[4096];
            ssize_t n = readlink(path.c_str(), text, sizeof text);
            d += " link " + std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
        }
        char names[4096];
        ssize_t n = llistxattr(path.c_str(), names, sizeof names);
        for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
            char value[1024];
            ssize_t v = lgetxattr(path.c_str(), names + at, value, sizeof value);
            d += std::string(" xattr ") + (names + at) + "=" +
                 std::string(value, v > 0 ? static_cast<size_t>(v) : 0);
        }
        out[rel] = d;
        if (!S_ISDIR(st.st_mode)) return;
        DIR* dir = opendir(path.c_str());
        if (dir == nullptr) return;
        std::vector<std::string> children;
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") children.push_back(rel.empty() ? name : rel + "/" + name);
        }
        closedir(dir);
        for (const std::string& c : children) walk(c);
    };
    walk("");
    return out;
}

// Names below a folder that the run may have left behind half made.
std::vector<std::string> Leftovers(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& [rel, what] : Snapshot(root)) {
        if (rel.find(".vorsfx") != std::string::npos) found.push_back(rel);
    }
    return found;
}

struct Row {
    const char* what;
    std::vector<Member> members;            // "ok.txt" follows them
    std::vector<std::string> args;          // the target t/ follows them
    std::string keys;                       // answers on standard input
    // Plants the objects in row/t/ and row/out/ (row is the folder given);
    // false when this machine cannot make them (the row is skipped).
    std::function<bool(const std::string& row)> plant;
    int exitCode;
    std::vector<std::string> reports;       // each appears in the output
    // What must hold in row/t/ afterwards.
    std::function<void(const std::string& row)> after;
    // When not empty, the archive itself (hand-made bytes) instead of the
    // members; no "ok.txt" is added then.
    std::string zip = {};
    // Run on a pseudo-terminal instead of pipes (standard output and error
    // then arrive mixed, as a user sees them).
    bool terminal = false;
    // zip already holds the stub in front of the archive (an archive mksfx
    // refuses to make, built with the stub's size in its offsets).
    bool wholeProgram = false;
};

// The stub followed by two members whose central entries both point at the
// first one's local header and data: the archive that would write those
// data once per entry.
std::string OverlappingProgram() {
    testzip::Built b = testzip::Build({File("one.txt", std::string(1000, '1')),
                                       File("two.txt", std::string(1000, '2'))},
                                      "", testsupport::ReadFileBytes(testsupport::VorsfxBin()));
    b.bytes.replace(b.centralOffsets[1] + 16, 12, b.bytes, b.centralOffsets[0] + 16, 12);
    testzip::Patch(b.bytes, b.centralOffsets[1] + 42, b.localOffsets[0]);
    return b.bytes;
}

bool Empty(const std::string& folder) {
    return Snapshot(folder).size() == 1;  // the folder itself
}

bool IsRegularWith(const std::string& path, const std::string& data) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           testsupport::ReadFileBytes(path) == data;
}

bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The victim's own file outside the target, with a mode and an attribute
// that a write through a link would change.
bool Victim(const std::string& path) {
    testsupport::WriteFileBytes(path, "mine\n");
    chmod(path.c_str(), 0600);
    return setxattr(path.c_str(), "user.keep", "1", 1, 0) == 0 || errno == ENOTSUP;
}

std::vector<Row> Rows() {
    return {
        {"dangling link, never overwrite", {File("f", "evil\n")}, {"-overwrite=never"}, "",
         [](const std::string& row) { return symlink((row + "/out/missing").c_str(), (row + "/t/f").c_str()) == 0; },
         0, {"Existing file not replaced: t/f\r\n"},
         [](const std::string& row) { EXPECT_TRUE(IsLink(row + "/t/f")); }},
        {"dangling link, overwrite all", {File("f", "evil\n")}, {"-overwrite=all"}, "",
         [](const std::string& row) { return symlink((row + "/out/missing").c_str(), (row + "/t/f").c_str()) == 0; },
         0, {"t/f  "},
         [](const std::string& row) { EXPECT_TRUE(IsRegularWith(row + "/t/f", "evil\n")); }},
        {"link to a file, answered yes", {File("f", "evil\n", 0777)}, {}, "y",
         [](const std::string& row) {
             return Victim(row + "/out/victim") &&
                    symlink((row + "/out/victim").c_str(), (row + "/t/f").c_str()) == 0;
         },
         1, {"(W7) Warning! file: t/f already exists."},
         [](const std::string& row) { EXPECT_TRUE(IsRegularWith(row + "/t/f", "evil\n")); }},
        {"hard link, overwrite all", {File("h", "evil\n", 0777)}, {"-overwrite=all"}, "",
         [](const std::string& row) {
             return Victim(row + "/out/victim") &&
                    link((row + "/out/victim").c_str(), (row + "/t/h").c_str()) == 0;
         },
         0, {"t/h  "},
         [](const std::string& row) { EXPECT_TRUE(IsRegularWith(row + "/t/h", "evil\n")); }},
        {"link to an outside directory under the target",
         {File("sub/x", "evil\n"), Dir("sub/deeper/")}, {"-directories", "-overwrite=all"}, "",
         [](const std::string& row) {
             return mkdir((row + "/out/dir").c_str(), 0777) == 0 &&
                    symlink((row + "/out/dir").c_str(), (row + "/t/sub").c_str()) == 0;
         },
         1, {"(W1) Warning! can't create: t/sub/x\r\n", "(W1) Warning! can't create: t/sub/deeper/\r\n"},
         [](const std::string& row) { EXPECT_TRUE(IsLink(row + "/t/sub")); }},
        {"a link that stays inside is followed", {File("in/x", "fine\n")}, {"-directories"}, "",
         [](const std::string& row) {
             return mkdir((row + "/t/real").c_str(), 0777) == 0 &&
                    symlink("real", (row + "/t/in").c_str()) == 0;
         },
         0, {"t/in/x  "},
         [](const std::string& row) { EXPECT_TRUE(IsRegularWith(row + "/t/real/x", "fine\n")); }},
        {"directory entry over a file", {Dir("d/")}, {"-directories", "-overwrite=all"}, "",
         [](const std::string& row) {
             testsupport::WriteFileBytes(row + "/t/d", "mine\n");
             return chmod((row + "/t/d").c_str(), 0600) == 0;
         },
         0, {"Existing file not replaced: t/d/\r\n"},
         [](const std::string& row) {
             EXPECT_TRUE(IsRegularWith(row + "/t/d", "mine\n"));
             EXPECT_EQ(0600u, Mode(row + "/t/d") & 07777);
             EXPECT_EQ(-1, DosAttributes(row + "/t/d"));
         }},
        {"directory entry over a link to a file", {Dir("lnk/")}, {"-directories", "-overwrite=all"}, "",
         [](const std::string& row) {
             return Victim(row + "/out/victim") &&
                    symlink((row + "/out/victim").c_str(), (row + "/t/lnk").c_str()) == 0;
         },
         0, {"Existing file not replaced: t/lnk/\r\n"},
         [](const std::string& row) { EXPECT_TRUE(IsLink(row + "/t/lnk")); }},
        {"directory entry over a link to a directory, answered yes", {Dir("ld/", 0777)}, {"-directories"}, "y",
         [](const std::string& row) {
             return mkdir((row + "/out/dir").c_str(), 0700) == 0 &&
                    symlink((row + "/out/dir").c_str(), (row + "/t/ld").c_str()) == 0;
         },
         0, {"Existing file not replaced: t/ld/\r\n"},
         [](const std::string& row) { EXPECT_TRUE(IsLink(row + "/t/ld")); }},
        {"FIFO, never overwrite", {File("p", "evil\n")}, {"-overwrite=never"}, "",
         [](const std::string& row) { return mkfifo((row + "/t/p").c_str(), 0666) == 0; },
         0, {"Existing file not replaced: t/p\r\n"},
         [](const std::string& row) { EXPECT_TRUE(S_ISFIFO(Mode(row + "/t/p"))); }},
        {"FIFO, overwrite all", {File("p", "evil\n")}, {"-overwrite=all"}, "",
         [](const std::string& row) { return mkfifo((row + "/t/p").c_str(), 0666) == 0; },
         0, {"t/p  "},
         [](const std::string& row) { EXPECT_TRUE(IsRegularWith(row + "/t/p", "evil\n")); }},
        {"device node, never overwrite", {File("dev", "evil\n")}, {"-overwrite=never"}, "",
         [](const std::string& row) {
             return mknod((row + "/t/dev").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         0, {"Existing file not replaced: t/dev\r\n"},
         [](const std::string& row) { EXPECT_TRUE(S_ISCHR(Mode(row + "/t/dev"))); }},
        {"device node, overwrite all", {File("dev", "evil\n")}, {"-overwrite=all"}, "",
         [](const std::string& row) {
             return mknod((row + "/t/dev").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         0, {"t/dev  "},
         [](const std::string& row) { EXPECT_TRUE(IsRegularWith(row + "/t/dev", "evil\n")); }},
        {"replaced file keeps no attribute of the old one", {File("e", "new\n")}, {"-overwrite=all"}, "",
         [](const std::string& row) {
             testsupport::WriteFileBytes(row + "/t/e", "old\n");
             return setxattr((row + "/t/e").c_str(), "user.old", "1", 1, 0) == 0;
         },
         0, {"t/e  "},
         [](const std::string& row) {
             EXPECT_TRUE(IsRegularWith(row + "/t/e", "new\n"));
             char value[8];
             EXPECT_GT(0, getxattr((row + "/t/e").c_str(), "user.old", value, sizeof value));
         }},
        {"overlapping members", {}, {}, "", [](const std::string&) { return true; },
         (154 + 149) & 0xFF, {"(Z154) Local header corrupt or not found"},
         [](const std::string& row) { EXPECT_TRUE(Empty(row + "/t")); }, OverlappingProgram(), false,
         true},
        {"control bytes in a name and in the comment, on a terminal", {}, {}, "",
         [](const std::string&) { return true; }, 0,
         {"clear^[[2J^[]0;owned^G.txt", "Note^[[31mred"},
         [](const std::string& row) {
             // Shown, not obeyed: the name on disk is the archive's own.
             EXPECT_TRUE(IsRegularWith(row + "/t/clear\x1b[2J\x1b]0;owned\x07.txt", "x\n"));
         },
         testzip::Build({File("clear\x1b[2J\x1b]0;owned\x07.txt", "x\n")}, "Note\x1b[31mred").bytes,
         true},
    };
}

// Runs every row in a folder of its own: the stub in row/, the target row/t/,
// the victim's things in row/out/.
void RunRows(bool asNobody) {
    ScratchDir d;
    ASSERT_EQ(0, chmod(d.path().c_str(), 0755));
    int i = 0;
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.what);
        std::string dir = d / ("row" + std::to_string(i++));
        ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
        ASSERT_EQ(0, mkdir((dir + "/t").c_str(), 0755));
        ASSERT_EQ(0, mkdir((dir + "/out").c_str(), 0755));
        std::vector<Member> members = row.members;
        members.push_back(File("ok.txt", "fine\n"));
        if (row.wholeProgram) {
            testsupport::WriteFileBytes(dir + "/x.exe", row.zip);
            ASSERT_EQ(0, chmod((dir + "/x.exe").c_str(), 0755));
        } else {
            testsupport::WriteFileBytes(dir + "/x.zip",
                                        row.zip.empty() ? testzip::Build(members).bytes : row.zip);
            MakeSfx(dir + "/x.zip", dir + "/x.exe");
        }
        if (!row.plant(dir)) {
            std::printf("skipped \"%s\": this machine cannot plant it\n", row.what);
            continue;
        }
        // As nobody, the victim's things are nobody's own: a write through a
        // link would not be stopped by their permissions.
        if (asNobody) testsupport::GiveToNobody(dir);
        std::map<std::string, std::string> before = Snapshot(dir + "/out");

        std::vector<std::string> args = row.args;
        args.push_back("t/");
        RunOptions options;
        options.workDir = dir;
        options.stdinBytes = row.keys;
        options.timeoutMs = 20000;
        options.mergeStderr = true;
        RunResult r;
        if (row.terminal) {
            std::vector<std::string> all = args;
            std::string program = dir + "/x.exe";
            if (asNobody) {
                all.insert(all.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program});
                program = "/usr/bin/setpriv";
            }
            testsupport::PtySession session;
            ASSERT_TRUE(session.Start(program, all, dir));
            r.exitCode = session.Wait(20000);
            r.timedOut = r.exitCode == -1;
            r.out = session.output();
            EXPECT_EQ(std::string::npos, r.out.find_first_of("\x1b\x07")) << r.out;
        } else {
            r = asNobody ? testsupport::RunAsNobody(dir + "/x.exe", args, options)
                         : testsupport::RunProgram(dir + "/x.exe", args, options);
        }
        EXPECT_FALSE(r.timedOut) << r.out;
        EXPECT_EQ(row.exitCode, r.exitCode) << r.out;
        for (const std::string& report : row.reports) EXPECT_TRUE(Has(r.out, report)) << report << "\n" << r.out;
        EXPECT_EQ(before, Snapshot(dir + "/out"));
        if (row.zip.empty()) {
            EXPECT_TRUE(IsRegularWith(dir + "/t/ok.txt", "fine\n")) << r.out;
        }
        EXPECT_EQ(std::vector<std::string>(), Leftovers(dir + "/t"));
        row.after(dir);
    }
}

TEST(Hostile, NothingOutsideTheTargetChangesAsRoot) { RunRows(false); }

TEST(Hostile, NothingOutsideTheTargetChangesAsNobody) {
    if (!testsupport::Nobody().available) GTEST_SKIP() << testsupport::Nobody().why;
    RunRows(true);
}

}  // namespace
}  // namespace sfxtest
