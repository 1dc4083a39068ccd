// Symbolic link members: made as links when they lead somewhere inside the
// target (dated themselves, what they lead to untouched), refused with
// warning 2 otherwise; members written through a link the archive made never
// leave the target; a link takes an existing name by the overwrite policy.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../archive/zip_builder.h"
#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

const std::string kIllegal = "(W2) Warning! illegal path or drive specified: ";

// Every link below root, relative, with its text.
std::map<std::string, std::string> Links(const std::string& root) {
    RunResult r = Sh("find . -type l -printf '%P\\t%l\\n'", root);
    std::map<std::string, std::string> out;
    size_t start = 0;
    for (size_t nl = r.out.find('\n'); nl != std::string::npos; nl = r.out.find('\n', start)) {
        std::string line = r.out.substr(start, nl - start);
        size_t tab = line.find('\t');
        out[line.substr(0, tab)] = line.substr(tab + 1);
        start = nl + 1;
    }
    return out;
}

// Everything below root, relative.
std::string Listing(const std::string& root) {
    return Sh("find . -mindepth 1 | sort", root).out;
}

time_t LinkTime(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// A link entry as a Unix archiver stores it: host 3, mode S_IFLNK | 0777.
testzip::Member Link(const std::string& name, const std::string& target) {
    testzip::Member m;
    m.name = name;
    m.data = target;
    m.versionMadeBy = (3 << 8) | 30;
    m.external = 0120777u << 16;
    return m;
}

testzip::Member File(const std::string& name, const std::string& data) {
    testzip::Member m;
    m.name = name;
    m.data = data;
    m.versionMadeBy = (3 << 8) | 30;
    m.external = 0100644u << 16;
    return m;
}

// zip -y stores links as links: the good ones come back as links with their
// own dates; absolute and climbing ones get warning 2 and nothing is made.
TEST(Links, TreeFromZipKeepsLinksThatStayInside) {
    if (!testsupport::ProgramAvailable("zip")) GTEST_SKIP() << "zip is not installed";
    ScratchDir d;
    d.Write("src/lib/libfoo.so.1", "library");
    d.Write("src/deep/.keep", "");
    RunResult made = Sh("ln -s libfoo.so.1 lib/libfoo.so && ln -s lib docs && "
                        "ln -s ../lib/libfoo.so.1 deep/l && ln -s ../outside up && "
                        "ln -s /etc/passwd abs && "
                        "touch -d '2001-09-01 12:00:00' lib/libfoo.so.1 && "
                        "touch -h -d '2003-03-03 03:03:04' lib/libfoo.so docs deep/l up abs && "
                        "zip -qy ../t.zip lib/libfoo.so.1 lib/libfoo.so docs deep/l up abs",
                        d / "src");
    ASSERT_EQ(0, made.exitCode) << made.err;
    MakeSfx(d / "t.zip", d / "t.exe");

    d.Write("out/.keep", "");
    RunResult r = RunSfx(d / "t.exe", {"-directories", "out/"}, d.path());
    EXPECT_EQ(1, r.exitCode) << r.err;
    const std::map<std::string, std::string> want = {
        {"lib/libfoo.so", "libfoo.so.1"}, {"docs", "lib"}, {"deep/l", "../lib/libfoo.so.1"}};
    EXPECT_EQ(want, Links(d / "out"));
    EXPECT_EQ("library", d.Read("out/docs/libfoo.so"));
    EXPECT_TRUE(Has(r.err, kIllegal + "up")) << r.err;
    EXPECT_TRUE(Has(r.err, kIllegal + "abs")) << r.err;
    EXPECT_FALSE(d.Exists("out/up") || d.Exists("out/abs") || d.Exists("outside"));
    // The link's date is its own; the file it leads to keeps the file's.
    struct stat file;
    ASSERT_EQ(0, stat((d / "out/lib/libfoo.so.1").c_str(), &file));
    EXPECT_EQ(LinkTime(d / "src/lib/libfoo.so"), LinkTime(d / "out/lib/libfoo.so"));
    EXPECT_EQ(LinkTime(d / "src/lib/libfoo.so.1"), file.st_mtime);

    // Testing reads a link's data as any member's.
    RunResult tested = RunSfx(d / "t.exe", {"-test"}, d.path());
    EXPECT_EQ(0, tested.exitCode) << tested.out << tested.err;
}

// Link texts that are no place inside: warning 2 for each, and nothing made;
// a damaged text gets the CRC warning and no link either.
TEST(Links, BadTargetsMakeNothing) {
    ScratchDir d;
    testzip::Member damaged = Link("damaged", "fine");
    damaged.overrideCrc = true;
    damaged.crcOverride = testzip::Crc32("other");
    d.Write("b.zip", testzip::Build({Link("empty", ""), Link("long", std::string(300, 'a')),
                                     Link("nul", std::string("a\0b", 3)), Link("abs", "/etc"),
                                     Link("climb", "a/../../x"), Link("sub/climb2", "../../x"),
                                     damaged})
                         .bytes);
    MakeSfx(d / "b.zip", d / "b.exe");
    d.Write("out/.keep", "");
    RunResult r = RunSfx(d / "b.exe", {"-directories", "out/"}, d.path());
    EXPECT_EQ(9, r.exitCode) << r.err;  // no file extracted
    size_t refused = 0;
    for (size_t at = r.err.find(kIllegal); at != std::string::npos; at = r.err.find(kIllegal, at + 1))
        ++refused;
    EXPECT_EQ(6u, refused) << r.err;
    for (const char* name : {"empty", "long", "nul", "abs", "climb", "sub/climb2"}) {
        EXPECT_TRUE(Has(r.err, kIllegal + name)) << name << "\n" << r.err;
    }
    EXPECT_TRUE(Has(r.err, "(W4)")) << r.err;
    EXPECT_FALSE(Has(r.err, kIllegal + "damaged")) << r.err;
    EXPECT_EQ("./.keep\n", Listing(d / "out"));
}

// A link the archive made that stays inside is followed by the members
// below it, as a link already in the target is; one that would lead out is
// never made, so what follows it stays inside as well. A link is never made
// below another link: its text is judged by where its name says it lies.
TEST(Links, MembersWrittenThroughLinksStayInside) {
    ScratchDir d;
    testzip::Member dir = File("sub/", "");
    dir.external = (040755u << 16) | 0x10;
    d.Write("w.zip", testzip::Build({dir, Link("in", "sub"), File("in/f.txt", "through"),
                                     Link("up", "../outside"), File("up/g.txt", "up"),
                                     Link("d", "."), Link("d/l", "../outside"),
                                     File("d/l/h.txt", "h")})
                         .bytes);
    MakeSfx(d / "w.zip", d / "w.exe");
    d.Write("t/out/.keep", "");
    RunResult r = RunSfx(d / "w.exe", {"-directories", "out/"}, d / "t");
    EXPECT_EQ(1, r.exitCode) << r.err;
    EXPECT_EQ("through", d.Read("t/out/sub/f.txt"));
    EXPECT_TRUE(Has(r.err, kIllegal + "up")) << r.err;
    EXPECT_EQ("up", d.Read("t/out/up/g.txt"));
    EXPECT_TRUE(Has(r.err, "can't create")) << r.err;  // d/l
    EXPECT_EQ("h", d.Read("t/out/l/h.txt"));
    const std::map<std::string, std::string> want = {{"in", "sub"}, {"d", "."}};
    EXPECT_EQ(want, Links(d / "t/out"));
    EXPECT_EQ("./out\n", Listing(d / "t").substr(0, 6));
    EXPECT_FALSE(d.Exists("t/outside") || d.Exists("outside"));
}

// Something already at a link's name is treated as for a file.
TEST(Links, ExistingNamesFollowTheOverwritePolicy) {
    ScratchDir d;
    d.Write("o.zip", testzip::Build({Link("l", "target.txt")}).bytes);
    MakeSfx(d / "o.zip", d / "o.exe");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string keys;
        bool replaced;
        int exitCode;  // 1: the question is a warning; 9: no file extracted
    };
    const Case kCases[] = {
        {"never", {"-overwrite=never"}, "", false, 9},
        {"all", {"-overwrite=all"}, "", true, 0},
        {"asked, no", {}, "n", false, 9},
        {"asked, yes", {}, "y", true, 1},
        {"asked, never", {}, "v", false, 9},
    };
    int run = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string target = "run" + std::to_string(run++) + "/";
        d.Write(target + "l", "old");
        std::vector<std::string> args = c.args;
        args.push_back(target);
        RunResult r = RunSfx(d / "o.exe", args, d.path(), c.keys);
        EXPECT_EQ(c.exitCode, r.exitCode) << r.out << r.err;
        std::map<std::string, std::string> links = Links(d / target);
        if (c.replaced) {
            EXPECT_EQ("target.txt", links["l"]);
        } else {
            EXPECT_TRUE(links.empty());
            EXPECT_EQ("old", d.Read(target + "l"));
        }
    }
    // A directory at the name stays: the link cannot be made.
    d.Write("dir/l/.keep", "");
    RunResult r = RunSfx(d / "o.exe", {"-overwrite=all", "dir/"}, d.path());
    EXPECT_EQ(9, r.exitCode) << r.err;
    EXPECT_TRUE(Has(r.err, "can't create")) << r.err;
    EXPECT_TRUE(d.Exists("dir/l/.keep"));
}

}  // namespace
}  // namespace sfxtest
