// The real platform layer on real files in a scratch folder: opening and
// transfers, times, attributes and user.DOSATTRIB, directory searches,
// extended-attribute lists, volumes and file systems, keys and locale.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "support.h"

namespace {

class Scratch : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void MakeFile(const std::string& name, const std::string& content = "", mode_t mode = 0644) {
        std::string p = Path(name);
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        ASSERT_GE(fd, 0) << p;
        ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
        close(fd);
        chmod(p.c_str(), mode);
    }
    mode_t ModeOf(const std::string& name) const {
        struct stat st;
        EXPECT_EQ(stat(Path(name).c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    std::string Xattr(const std::string& name, const char* key) const {
        char value[512];
        ssize_t n = getxattr(Path(name).c_str(), key, value, sizeof value);
        return n < 0 ? std::string("<none>") : std::string(value, size_t(n));
    }
    bool XattrsWork() {
        MakeFile("probe");
        bool ok = setxattr(Path("probe").c_str(), "user.x", "1", 1, 0) == 0;
        unlink(Path("probe").c_str());
        return ok;
    }

    testsupport::ScratchDir scratch_;
    const std::string dir_ = scratch_.path();
};

uint32_t DateTime(int y, int mo, int d, int h, int mi, int s) {
    return uint32_t(y - 1980) << 25 | uint32_t(mo) << 21 | uint32_t(d) << 16 | uint32_t(h) << 11 |
           uint32_t(mi) << 5 | uint32_t(s / 2);
}

// ---- Files -----------------------------------------------------------------------

TEST_F(Scratch, OpenActionsOnNewAndExistingFiles) {
    MakeFile("old", "abcdef");
    struct Case {
        const char* name;
        const char* file;
        uint32_t access;
        uint32_t action;
        bool opens;
        const char* contentAfter;  // null: file must not exist
    };
    const Case kCases[] = {
        {"open existing", "old", kAccessRead, kOpenIfExists, true, "abcdef"},
        {"open missing fails", "new", kAccessRead, kOpenIfExists, false, nullptr},
        {"create-new on existing fails", "old", kAccessWrite, kCreateIfNew, false, "abcdef"},
        {"create-new on missing", "new", kAccessWrite, kCreateIfNew, true, ""},
        {"replace truncates", "old", kAccessWrite, kReplaceOrCreate, true, ""},
        {"replace creates", "new2", kAccessWrite, kReplaceOrCreate, true, ""},
        {"open-or-create keeps", "old", kAccessReadWrite, 0x11, true, ""},
        {"unknown action", "old", kAccessRead, 0x00, false, ""},
        {"directory is no file", ".", kAccessRead, kOpenIfExists, false, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        uint32_t h = Os().Open(Path(c.file).c_str(), c.access, 0, c.action, 0);
        EXPECT_EQ(h != 0, c.opens);
        if (h != 0) {
            EXPECT_GE(h, 3u);
            EXPECT_EQ(Os().Close(h), 0u);
        }
        if (c.contentAfter != nullptr) {
            std::string p = Path(c.file);
            FILE* f = fopen(p.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            char buf[16] = {};
            size_t n = fread(buf, 1, sizeof buf, f);
            fclose(f);
            EXPECT_EQ(std::string(buf, n), c.contentAfter);
        }
    }
}

TEST_F(Scratch, ReadOnlyFileIsNeverOpenedForWritingEvenAsRoot) {
    MakeFile("ro", "keep", 0444);
    for (uint32_t access : {kAccessWrite, kAccessReadWrite}) {
        for (uint32_t action : {kOpenIfExists, kReplaceOrCreate}) {
            EXPECT_EQ(Os().Open(Path("ro").c_str(), access, 0, action, 0), 0u);
            EXPECT_EQ(Os().LastError(), 2);
        }
    }
    EXPECT_EQ(std::filesystem::file_size(Path("ro")), 4u);
    uint32_t h = Os().Open(Path("ro").c_str(), kAccessRead, kShareRead, kOpenIfExists, 0);
    EXPECT_NE(h, 0u);
    Os().Close(h);
}

TEST_F(Scratch, CreatedFileTakesModeAndDosBitsFromAttributes) {
    mode_t mask = umask(022);
    uint32_t h = Os().Open(Path("rw").c_str(), kAccessWrite, 0, kReplaceOrCreate, kAttrArchived);
    ASSERT_NE(h, 0u);
    uint32_t got = 0;
    EXPECT_EQ(Os().Write(h, "xy", 2, &got), 0u);  // a read-only new file is still writable here
    Os().Close(h);
    h = Os().Open(Path("ro").c_str(), kAccessWrite, 0, kReplaceOrCreate,
               kAttrReadOnly | kAttrHidden);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Os().Write(h, "xy", 2, &got), 0u);
    EXPECT_EQ(got, 2u);
    Os().Close(h);
    umask(mask);
    EXPECT_EQ(ModeOf("rw"), 0644u);
    EXPECT_EQ(ModeOf("ro"), 0444u);
    if (XattrsWork()) {
        EXPECT_EQ(Xattr("rw", "user.DOSATTRIB"), std::string("0x20\0", 5));
        EXPECT_EQ(Xattr("ro", "user.DOSATTRIB"), std::string("0x2\0", 4));
    }
}

TEST_F(Scratch, OpenNeverAnswersAStandardHandle) {
    MakeFile("f", "1");
    int saved0 = dup(0), saved1 = dup(1);
    close(0);
    close(1);
    uint32_t a = Os().Open(Path("f").c_str(), kAccessRead, 0, kOpenIfExists, 0);
    uint32_t b = Os().Open(Path("f").c_str(), kAccessRead, 0, kOpenIfExists, 0);
    bool zeroStillClosed = fcntl(0, F_GETFD) < 0;
    bool oneStillClosed = fcntl(1, F_GETFD) < 0;
    dup2(saved0, 0);
    dup2(saved1, 1);
    close(saved0);
    close(saved1);
    EXPECT_GE(a, 3u);
    EXPECT_GE(b, 3u);
    EXPECT_TRUE(zeroStillClosed);
    EXPECT_TRUE(oneStillClosed);
    EXPECT_NE(fcntl(int(a), F_GETFD) & FD_CLOEXEC, 0);
    Os().Close(a);
    Os().Close(b);
}

// The program's own file: any path, taken literally; never a standard handle.
TEST_F(Scratch, OpenToReadTakesThePathAsItIs) {
    const std::string deep = std::string(200, 'd') + "/" + std::string(100, 'e');
    ASSERT_TRUE(std::filesystem::create_directories(Path(deep)));
    MakeFile(deep + "/x?.exe", "own");
    MakeFile("xy.exe", "other");
    int saved0 = dup(0);
    close(0);
    uint32_t h = Os().OpenToRead(Path(deep + "/x?.exe").c_str());
    dup2(saved0, 0);
    close(saved0);
    ASSERT_GE(h, 3u);
    char text[8] = {};
    uint32_t got = 0;
    EXPECT_EQ(Os().Read(h, text, sizeof text, &got), 0u);
    EXPECT_EQ(std::string(text, got), "own");
    Os().Close(h);
    EXPECT_EQ(Os().OpenToRead(Path("x?.exe").c_str()), 0u);  // no search: nothing has that name
    EXPECT_EQ(Os().OpenToRead(dir_.c_str()), 0u);            // a directory is no file
}

TEST_F(Scratch, ReadWriteSeekAndTruncate) {
    uint32_t h = Os().Open(Path("f").c_str(), kAccessReadWrite, 0, kReplaceOrCreate, 0);
    ASSERT_NE(h, 0u);
    uint32_t got = 0;
    uint64_t pos = 77;
    EXPECT_EQ(Os().Write(h, "0123456789", 10, &got), 0u);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(Os().Seek(h, -4, &pos, kFileEnd), 0u);
    EXPECT_EQ(pos, 6u);
    char buf[16];
    EXPECT_EQ(Os().Read(h, buf, sizeof buf, &got), 0u);  // end of file: success, short count
    EXPECT_EQ(std::string(buf, got), "6789");
    EXPECT_EQ(Os().Read(h, buf, sizeof buf, &got), 0u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(Os().Seek(h, -7, &pos, kFileCurrent), 0u);
    EXPECT_EQ(pos, 3u);
    pos = 77;
    EXPECT_EQ(Os().Seek(h, -4, &pos, kFileCurrent), 1u);  // before the start
    EXPECT_EQ(pos, 77u);                               // stored only on success
    EXPECT_EQ(Os().Seek(h, 0, nullptr, kFileCurrent), 0u);
    EXPECT_EQ(Os().TruncateHere(h), 0u);
    EXPECT_EQ(std::filesystem::file_size(Path("f")), 3u);
    Os().Close(h);
}

// A sparse file of 5 GiB with a known tail: its size, every kind of seek and
// a view of its last bytes reach past 4 GiB.
TEST_F(Scratch, PositionsAndSizesPassFourGiB) {
    constexpr int64_t kSize = 0x140000000LL;
    int fd = open(Path("big").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    bool sparse = ftruncate(fd, kSize - 4) == 0 && pwrite(fd, "TAIL", 4, kSize - 4) == 4;
    close(fd);
    if (!sparse) GTEST_SKIP() << "no large sparse files here";

    FindFile find;
    find.handle = Os().FindFirst(Path("big").c_str(), &find.data);
    ASSERT_NE(find.handle, 0u);
    EXPECT_EQ(uint64_t(kSize), find.data.size);

    uint32_t h = Os().Open(Path("big").c_str(), kAccessRead, 0, kOpenIfExists, 0);
    ASSERT_NE(0u, h);
    struct Case {
        uint32_t method;
        int64_t distance;
        uint32_t result;
        uint64_t position;  // where the file stands afterwards
    };
    const Case kCases[] = {
        {kFileEnd, 0, 0, uint64_t(kSize)},
        {kFileBegin, 0xF0000000LL, 0, 0xF0000000u},
        {kFileCurrent, 0x20000000LL, 0, 0x110000000u},
        {kFileCurrent, -0x110000001LL, 1, 0x110000000u},  // before the start: nothing moves
        {kFileEnd, -kSize - 1, 1, 0x110000000u},
        {kFileBegin, -1, 1, 0x110000000u},
        {kFileEnd, -kSize, 0, 0},
        {kFileEnd, -4, 0, uint64_t(kSize - 4)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.distance));
        uint64_t at = 7;
        EXPECT_EQ(c.result, Os().Seek(h, c.distance, &at, c.method));
        EXPECT_EQ(c.result == 0 ? c.position : 7u, at);
        EXPECT_EQ(0u, Os().Seek(h, 0, &at, kFileCurrent));
        EXPECT_EQ(c.position, at);
    }
    char tail[8] = {};
    uint32_t got = 0;
    EXPECT_EQ(0u, Os().Read(h, tail, sizeof tail, &got));
    EXPECT_EQ("TAIL", std::string(tail, got));
    const uint8_t* view = Os().MapRead(h, uint64_t(kSize - 4), 4);
    ASSERT_NE(nullptr, view);
    EXPECT_EQ("TAIL", std::string(reinterpret_cast<const char*>(view), 4));
    EXPECT_EQ(0u, Os().Unmap(view, 4));
    EXPECT_EQ(nullptr, Os().MapRead(h, uint64_t(kSize - 4), 5));  // one byte past the end
    Os().Close(h);
}

TEST(Platform, FullDiskIsAShortWriteNotAFailure) {
    uint32_t h = Os().Open("/dev/full", kAccessWrite, 0, kOpenIfExists, 0);
    if (h == 0) GTEST_SKIP() << "no /dev/full";
    uint32_t got = 99;
    EXPECT_EQ(Os().Write(h, "abc", 3, &got), 0u);
    EXPECT_EQ(got, 0u);
    Os().Close(h);
}

// ---- Times -----------------------------------------------------------------------

TEST_F(Scratch, FileTimeRoundTripLeavesAccessTime) {
    MakeFile("t", "x");
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001-09-09
    ASSERT_EQ(utimensat(AT_FDCWD, Path("t").c_str(), times, 0), 0);
    uint32_t h = Os().Open(Path("t").c_str(), kAccessWrite, 0, kOpenIfExists, 0);
    ASSERT_NE(h, 0u);
    const uint32_t want = DateTime(2019, 6, 30, 23, 59, 58);
    EXPECT_EQ(Os().SetFileTime(h, want), 0u);
    uint32_t created = 0, accessed = 0, written = 0;
    EXPECT_EQ(Os().QueryFileTimes(h, &created, &accessed, &written), 0u);
    EXPECT_EQ(Os().QueryFileTimes(h, nullptr, nullptr, nullptr), 0u);
    Os().Close(h);
    EXPECT_EQ(written, want);
    EXPECT_NE(created, 0u);
    struct stat st;
    ASSERT_EQ(stat(Path("t").c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, 1000000000);
    EXPECT_EQ(accessed, posix::ToDateTime(1000000000));
    FindFile find;
    find.handle = Os().FindFirst(Path("t").c_str(), &find.data);
    ASSERT_NE(find.handle, 0u);
    EXPECT_EQ(find.data.written, want);
    EXPECT_EQ(find.data.size, 1u);
}

TEST(Platform, DateTimeConversions) {
    // Odd seconds fall to the two-second unit below; the range is 1980..2107.
    EXPECT_EQ(posix::ToDateTime(0), DateTime(1980, 1, 1, 0, 0, 0));
    const uint32_t samples[] = {DateTime(1980, 1, 1, 0, 0, 0), DateTime(2000, 2, 29, 12, 30, 44),
                                DateTime(2038, 1, 19, 3, 14, 6), DateTime(2099, 12, 31, 23, 59, 58)};
    posix::LocalDays days;
    for (uint32_t v : samples) EXPECT_EQ(posix::ToDateTime(days.FromDateTime(v)), v);
    EXPECT_EQ(posix::ToDateTime(days.FromDateTime(DateTime(2000, 1, 1, 0, 0, 0)) + 3),
              DateTime(2000, 1, 1, 0, 0, 2));
    // A damaged value with month 0 or day 0 stays in its year.
    EXPECT_EQ(posix::ToDateTime(days.FromDateTime(DateTime(2001, 0, 0, 0, 0, 0))),
              DateTime(2001, 1, 1, 0, 0, 0));
}

// ---- Attributes ------------------------------------------------------------------

TEST_F(Scratch, SetAttributesMapsToPermissionsAndDosAttrib) {
    bool xattrs = XattrsWork();
    struct Case {
        const char* name;
        mode_t before;
        uint32_t attributes;
        mode_t after;
        const char* dosattrib;  // with its NUL; "<none>" when absent
    };
    const Case kCases[] = {
        {"read-only removes every w", 0666, kAttrReadOnly, 0444, "<none>"},
        {"clear gives the owner w", 0444, 0, 0644, "<none>"},
        {"hidden and system", 0644, kAttrHidden | kAttrSystem, 0644, "0x6"},
        {"archived", 0644, kAttrArchived, 0644, "0x20"},
        {"unix mode 0755", 0600, 0x81ED0000u | kAttrArchived, 0755, "0x20"},
        {"unix mode with read-only", 0600, 0x81ED0000u | kAttrReadOnly, 0555, "<none>"},
        {"setuid/sticky never taken", 0600, 0x8FFF0000u, 0777, "<none>"},
        {"no S_IFMT bits: no unix mode", 0640, 0x01FF0000u, 0640, "<none>"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        MakeFile("a", "", c.before);
        EXPECT_EQ(Os().SetAttributes(Path("a").c_str(), c.attributes), 0u);
        EXPECT_EQ(ModeOf("a"), c.after);
        if (xattrs) {
            std::string want = c.dosattrib;
            if (want != "<none>") want.push_back('\0');
            EXPECT_EQ(Xattr("a", "user.DOSATTRIB"), want);
        }
        unlink(Path("a").c_str());
    }
    EXPECT_EQ(Os().SetAttributes(Path("missing").c_str(), 0), 1u);
    EXPECT_EQ(Os().LastError(), 3);
}

TEST_F(Scratch, QueryAttributesAnswersOnlyDirectoryAndArchived) {
    if (!XattrsWork()) GTEST_SKIP() << "no user extended attributes here";
    MakeFile("f");
    ASSERT_EQ(Os().SetAttributes(Path("f").c_str(), kAttrReadOnly | kAttrHidden), 0u);
    ASSERT_EQ(mkdir(Path("d").c_str(), 0755), 0);
    // A trailing '/' names the directory itself.
    ASSERT_EQ(Os().SetAttributes(Path("d/").c_str(), kAttrDirectory | kAttrArchived), 0u);
    uint32_t a = 99;
    EXPECT_EQ(Os().QueryAttributes(Path("f").c_str(), &a), 0u);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(Os().QueryAttributes(Path("d").c_str(), &a), 0u);
    EXPECT_EQ(a, 0x30u);
    // A search reports every bit.
    FindData data;
    uint32_t h = Os().FindFirst(Path("f").c_str(), &data);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(data.attributes, kAttrReadOnly | kAttrHidden);
    Os().FindEnd(h);
    EXPECT_EQ(Os().QueryAttributes(Path("none").c_str(), &a), 1u);
}

// ---- Directory searches ------------------------------------------------------------

TEST(Platform, WildcardRules) {
    struct Case { const char* pattern; const char* name; bool match; };
    const Case kCases[] = {
        {"*.*", "README", true},        {"*.*", "a.b.c", true},
        {"*", "anything.txt", true},    {"*.TXT", "notes.txt", true},
        {"*.TXT", "a.b.txt", true},     {"*.TXT", "notes.txt.bak", false},
        {"NOTES.*", "notes", true},     {"NOTES.*", "notesx", false},
        {"?", "a", true},               {"?", "ab", false},
        {"A?", "a", true},              {"A?.C", "a.c", true},
        {"A?C", "ac", false},           {"A??", "abc", true},
        {"a*z", "abcz", true},          {"a*z", "abczq", false},
        {"*.", "readme", false},        {"", "x", false},
        {"ABC", "abc", true},           {"*b*", "ABC", true},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(posix::WildcardMatch(c.pattern, c.name), c.match)
            << c.pattern << " vs " << c.name;
}

TEST_F(Scratch, SearchesFollowTheRules) {
    for (const char* n : {"README", "notes.txt", "Data.TXT", "a.b.txt", "x"}) MakeFile(n);
    ASSERT_EQ(mkdir(Path("Sub").c_str(), 0755), 0);
    struct Case { const char* name; std::string path; std::set<std::string> want; };
    const Case kCases[] = {
        {"star dot star", Path("*.*"), {"README", "notes.txt", "Data.TXT", "a.b.txt", "x", "Sub"}},
        {"trailing slash", dir_ + "/", {"README", "notes.txt", "Data.TXT", "a.b.txt", "x", "Sub"}},
        {"extension, any case", Path("*.txt"), {"notes.txt", "Data.TXT", "a.b.txt"}},
        {"question mark", Path("?"), {"x"}},
        {"plain name", Path("README"), {"README"}},
        {"bare directory is the entry", Path("Sub"), {"Sub"}},
        {"empty directory", Path("Sub/"), {}},
        {"nothing matches", Path("*.zip"), {}},
        {"missing plain name", Path("nothing"), {}},
        {"missing directory", Path("no/*.*"), {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::set<std::string> got;
        FindFile find;
        find.handle = Os().FindFirst(c.path.c_str(), &find.data);
        if (find.handle != 0) {
            do {
                EXPECT_TRUE(got.insert(find.data.name).second) << find.data.name;
            } while (Os().FindNext(find.handle, &find.data) == 0);
            EXPECT_EQ(Os().FindNext(find.handle, &find.data), 1u);  // stays ended
        }
        EXPECT_EQ(got, c.want);
        if (!c.want.empty() && c.name == std::string("bare directory is the entry")) {
            EXPECT_EQ(find.data.attributes & kAttrDirectory, kAttrDirectory);
        }
    }
}

TEST_F(Scratch, FindHandlesAreReusedAndEndedByFindFile) {
    MakeFile("a");
    // Far more searches than the table holds, each ended by its FindFile.
    for (int i = 0; i < 200; ++i) {
        FindFile find;
        find.handle = Os().FindFirst(Path("*").c_str(), &find.data);
        ASSERT_NE(find.handle, 0u) << i;
    }
    EXPECT_EQ(Os().FindEnd(0), 1u);
    EXPECT_EQ(Os().FindEnd(12345), 1u);
    EXPECT_EQ(Os().FindNext(12345, nullptr), 1u);
}

// ---- Directories, deletion, errors ---------------------------------------------------

TEST_F(Scratch, CreateDirAndDelete) {
    EXPECT_EQ(Os().CreateDir(Path("d").c_str()), 0u);
    EXPECT_EQ(Os().CreateDir(Path("d/e/").c_str()), 0u);
    EXPECT_EQ(Os().CreateDir(Path("d").c_str()), 1u);
    EXPECT_EQ(Os().LastError(), 3);
    EXPECT_EQ(Os().CreateDir(Path("x/y").c_str()), 1u);  // the parent must exist
    MakeFile("f");
    EXPECT_EQ(Os().Delete(Path("f").c_str()), 0u);
    EXPECT_EQ(Os().Delete(Path("f").c_str()), 1u);
    EXPECT_EQ(Os().CreateDir("/proc/vorsfx-no"), 1u);
    EXPECT_NE(Os().LastError(), 0);
    std::string longPath(300, 'a');
    EXPECT_EQ(Os().CreateDir(longPath.c_str()), 1u);
}

// ---- Extended attributes -------------------------------------------------------------

TEST_F(Scratch, ExtendedAttributesAreUserAttributes) {
    if (!XattrsWork()) GTEST_SKIP() << "no user extended attributes here";
    MakeFile("f");
    const std::string value("\xFD\xFF\x04\x00text", 8);  // type word + length + data
    const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
    EXPECT_EQ(Os().SetEa(Path("f").c_str(), ".SUBJECT", bytes, uint32_t(value.size())), kEaSet);
    EXPECT_EQ(Xattr("f", "user..SUBJECT"), value);
    // A directory named with a trailing '/'.
    ASSERT_EQ(mkdir(Path("d").c_str(), 0755), 0);
    EXPECT_EQ(Os().SetEa(Path("d/").c_str(), "OK", bytes, 1), kEaSet);
    EXPECT_EQ(Xattr("d", "user.OK"), value.substr(0, 1));
    // An open file.
    uint32_t h = Os().Open(Path("f").c_str(), kAccessRead, kShareRead, kOpenIfExists, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Os().SetHandleEa(h, "B", reinterpret_cast<const uint8_t*>("\0\1"), 2), kEaSet);
    EXPECT_EQ(Xattr("f", "user.B"), std::string("\0\1", 2));
    // A name the kernel refuses (longer than any attribute name) is refused
    // without a recorded error; an object that cannot take one fails.
    const std::string longName(255, 'N');
    EXPECT_EQ(Os().SetHandleEa(h, longName.c_str(), bytes, 1), kEaRefused);
    EXPECT_EQ(Os().SetEa(Path("f").c_str(), longName.c_str(), bytes, 1), kEaRefused);
    EXPECT_EQ(Os().Close(h), 0u);
    EXPECT_EQ(Os().SetEa(Path("missing").c_str(), "OK", bytes, 1), kEaFailed);
    EXPECT_EQ(Os().LastError(), 3);
}

// ---- Volumes, drives, file systems -----------------------------------------------------

// ---- Output below a directory ------------------------------------------------

// Makes the objects the resolution cases below walk through: t/real/, links
// that stay inside (relative) or lead outside, a loop, a file in the way.
class Beneath : public Scratch {
protected:
    void SetUp() override {
        Scratch::SetUp();
        ASSERT_EQ(mkdir(Path("t").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Path("t/real").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Path("outside").c_str(), 0755), 0);
        ASSERT_EQ(symlink("real", Path("t/in").c_str()), 0);
        ASSERT_EQ(symlink("real/../real", Path("t/in2").c_str()), 0);
        ASSERT_EQ(symlink(Path("t/real").c_str(), Path("t/abs").c_str()), 0);
        ASSERT_EQ(symlink("../outside", Path("t/up").c_str()), 0);
        ASSERT_EQ(symlink("real/../../outside", Path("t/up2").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", Path("t/dangle").c_str()), 0);
        ASSERT_EQ(symlink("loop", Path("t/loop").c_str()), 0);
        MakeFile("t/file", "x");
        dir = Os().OpenDirectory(Path("t").c_str());
        ASSERT_NE(dir, 0u);
    }
    void TearDown() override {
        Os().Close(dir);
        posix::UseWalkResolution(false);
        Scratch::TearDown();
    }
    uint32_t dir = 0;
};

TEST_F(Beneath, NamesAreResolvedWithoutLeavingTheDirectory) {
    struct Case {
        const char* name;
        const char* lands;  // where the file is made below t/, null: refused
    };
    const Case kCases[] = {
        {"a", "a"},
        {"real/b", "real/b"},
        {"in/c", "real/c"},              // a link that stays inside is followed
        {"in2/d", "real/d"},
        {"in/../e", "e"},
        {"./real//f", "real/f"},
        {"abs/g", nullptr},              // an absolute link
        {"up/h", nullptr},               // a link that climbs out
        {"up2/i", nullptr},
        {"../j", nullptr},
        {"real/../../k", nullptr},
        {"/tmp/l", nullptr},             // an absolute name
        {"dangle/m", nullptr},
        {"loop/n", nullptr},
        {"file/o", nullptr},
        {"..", nullptr},
    };
    for (bool walk : {false, true}) {
        posix::UseWalkResolution(walk);
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(walk ? "walk: " : "openat2: ") + c.name);
            uint32_t h = Os().CreateOutput(dir, c.name, kOutputNew);
            EXPECT_EQ(c.lands != nullptr, h != 0);
            if (h == 0) continue;
            EXPECT_EQ(Os().CommitOutput(h), 0u);
            EXPECT_EQ(Os().Close(h), 0u);
            struct stat st;
            EXPECT_EQ(lstat(Path(std::string("t/") + c.lands).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            unlink(Path(std::string("t/") + c.lands).c_str());
        }
        FindData found;
        EXPECT_EQ(Os().QueryBeneath(dir, "in/../file", &found), 0u);
        EXPECT_EQ(Os().QueryBeneath(dir, "up/x", &found), 1u);
        EXPECT_EQ(Os().CreateDirBeneath(dir, "up/x"), 1u);
        EXPECT_EQ(Os().OpenDirBeneath(dir, "up"), 0u);  // the link itself is no directory
    }
    EXPECT_TRUE(std::filesystem::is_empty(Path("outside")));
    EXPECT_FALSE(std::filesystem::exists(Path("t/real/nowhere")));

    // The directory itself is opened as it is named, through a link too.
    ASSERT_EQ(symlink(Path("t/real").c_str(), Path("named").c_str()), 0);
    uint32_t named = Os().OpenDirectory(Path("named").c_str());
    ASSERT_NE(named, 0u);
    uint32_t h = Os().CreateOutput(named, "z", kOutputNew);
    EXPECT_NE(h, 0u);
    Os().Close(h);
    Os().Close(named);
    EXPECT_TRUE(std::filesystem::exists(Path("t/real/z")));
}

// Links are made only where their names say, through real directories, and
// take their date themselves; they replace what the policy lets them.
TEST_F(Beneath, LinksAreMadeThroughRealDirectoriesOnly) {
    struct Case {
        const char* name;
        const char* lands;  // where the link is made below t/, null: refused
    };
    const Case kCases[] = {
        {"l", "l"}, {"real/l", "real/l"}, {"in/l", nullptr}, {"in2/l", nullptr},
        {"up/l", nullptr}, {"abs/l", nullptr}, {"file", nullptr}, {"real", nullptr},
    };
    for (bool walk : {false, true}) {
        posix::UseWalkResolution(walk);
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(walk ? "walk: " : "openat2: ") + c.name);
            EXPECT_EQ(c.lands != nullptr ? 0u : 1u, Os().CreateLinkBeneath(dir, c.name, "x", kOutputNew));
            if (c.lands == nullptr) continue;
            EXPECT_EQ(0u, Os().SetLinkTimeBeneath(dir, c.name, 0x2B210000));
            char text[8] = {};
            EXPECT_EQ(1, readlink(Path(std::string("t/") + c.lands).c_str(), text, sizeof text));
            struct stat st;
            EXPECT_EQ(0, lstat(Path(std::string("t/") + c.lands).c_str(), &st));
            EXPECT_NE(0, st.st_mtime);
            unlink(Path(std::string("t/") + c.lands).c_str());
        }
    }
    // Replacing: a file and a link become the new link; a directory stays.
    EXPECT_EQ(0u, Os().CreateLinkBeneath(dir, "file", "new", kOutputReplace));
    EXPECT_EQ(0u, Os().CreateLinkBeneath(dir, "up", "new", kOutputReplace));
    EXPECT_EQ(1u, Os().CreateLinkBeneath(dir, "real", "new", kOutputReplace));
    for (const char* name : {"t/file", "t/up"}) {
        char text[8] = {};
        EXPECT_EQ(3, readlink(Path(name).c_str(), text, sizeof text)) << name;
        EXPECT_STREQ("new", text);
    }
    struct stat st;
    EXPECT_EQ(0, lstat(Path("t/real").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(Beneath, QueryTellsTheObjectItself) {
    FindData found;
    ASSERT_EQ(Os().QueryBeneath(dir, "dangle", &found), 0u);  // a link, though it leads nowhere
    EXPECT_EQ(found.attributes & kAttrDirectory, 0u);
    EXPECT_STREQ(found.name, "dangle");
    ASSERT_EQ(Os().QueryBeneath(dir, "in", &found), 0u);      // a link to a directory is no directory
    EXPECT_EQ(found.attributes & kAttrDirectory, 0u);
    ASSERT_EQ(Os().QueryBeneath(dir, "real/", &found), 0u);
    EXPECT_EQ(found.attributes & kAttrDirectory, kAttrDirectory);
    MakeFile("t/ro", "r", 0444);
    ASSERT_EQ(Os().QueryBeneath(dir, "ro", &found), 0u);
    EXPECT_EQ(found.attributes, kAttrReadOnly);
    EXPECT_EQ(found.size, 1u);
    EXPECT_EQ(Os().QueryBeneath(dir, "a*", &found), 1u);     // a name, not a pattern
}

// What is at the name is never opened: a new file needs the name free; a
// replacement is written beside it and put in place only when committed.
TEST_F(Beneath, OutputsNeverOpenWhatIsThere) {
    MakeFile("outside/victim", "mine", 0600);
    ASSERT_EQ(symlink(Path("outside/victim").c_str(), Path("t/lnk").c_str()), 0);
    ASSERT_EQ(link(Path("outside/victim").c_str(), Path("t/hard").c_str()), 0);
    ASSERT_EQ(symlink(Path("outside/missing").c_str(), Path("t/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("t/fifo").c_str(), 0644), 0);
    MakeFile("t/old", "old");
    MakeFile("t/ro", "ro", 0444);
    for (const char* name : {"lnk", "hard", "dangling", "fifo", "old", "ro", "real"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Os().CreateOutput(dir, name, kOutputNew), 0u);
    }
    // A directory and a read-only file are not replaced, even by root.
    EXPECT_EQ(Os().CreateOutput(dir, "real", kOutputReplace), 0u);
    EXPECT_EQ(Os().CreateOutput(dir, "ro", kOutputReplace), 0u);

    auto replace = [&](const char* name, const std::string& data, int end) {
        uint32_t h = Os().CreateOutput(dir, name, kOutputReplace);
        EXPECT_NE(h, 0u);
        uint32_t actual = 0;
        EXPECT_EQ(Os().Write(h, data.data(), uint32_t(data.size()), &actual), 0u);
        if (end == 0) {
            EXPECT_EQ(Os().CommitOutput(h), 0u);
        } else if (end == 1) {
            EXPECT_EQ(Os().DiscardOutput(h), 0u);
        }
        EXPECT_EQ(Os().Close(h), 0u);
    };
    for (const char* name : {"lnk", "hard", "dangling", "fifo"}) {
        SCOPED_TRACE(name);
        replace(name, "new", 0);
        struct stat st;
        ASSERT_EQ(lstat(Path(std::string("t/") + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
    }
    struct stat victim;
    ASSERT_EQ(stat(Path("outside/victim").c_str(), &victim), 0);
    EXPECT_EQ(victim.st_size, 4);
    EXPECT_EQ(victim.st_mode & 07777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(Path("outside/missing")));

    // Discarded, or closed before it was committed: the old file stays.
    replace("old", "discarded", 1);
    replace("old", "closed", 2);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path("t")))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"abs", "dangle", "dangling", "fifo", "file", "hard", "in",
                                             "in2", "lnk", "loop", "old", "real", "ro", "up", "up2"}));
    EXPECT_EQ(ModeOf("t/old"), 0644u);
    // A new file discarded is gone.
    uint32_t h = Os().CreateOutput(dir, "new", kOutputNew);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Os().DiscardOutput(h), 0u);
    EXPECT_EQ(Os().Close(h), 0u);
    EXPECT_FALSE(std::filesystem::exists(Path("t/new")));
}

TEST_F(Beneath, HandleAttributesGoOnTheObjectItself) {
    bool xattrs = XattrsWork();
    // A directory keeps its permission bits unless a Unix mode says
    // otherwise; clearing the read-only bit grants nothing.
    ASSERT_EQ(chmod(Path("t/real").c_str(), 0555), 0);
    uint32_t h = Os().OpenDirBeneath(dir, "real/");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Os().SetHandleAttributes(h, kAttrHidden), 0u);
    EXPECT_EQ(ModeOf("t/real"), 0555u);
    if (xattrs) {
        EXPECT_EQ(Xattr("t/real", "user.DOSATTRIB"), std::string("0x2", 4));
    }
    EXPECT_EQ(Os().SetHandleAttributes(h, (040750u << 16) | kAttrReadOnly), 0u);
    EXPECT_EQ(ModeOf("t/real"), 0750u);
    EXPECT_EQ(Os().Close(h), 0u);
    EXPECT_EQ(Os().SetAttributes(Path("t/real").c_str(), 0), 0u);  // the path form alike
    EXPECT_EQ(ModeOf("t/real"), 0750u);
    EXPECT_EQ(Os().OpenDirBeneath(dir, "file"), 0u);

    // A file: EAs and DOS bits are set while it is writable, the mode last.
    h = Os().CreateOutput(dir, "f", kOutputNew);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Os().SetHandleEa(h, "K", reinterpret_cast<const uint8_t*>("vw"), 2), kEaSet);
    EXPECT_EQ(Os().SetHandleAttributes(h, (0100640u << 16) | kAttrReadOnly | kAttrSystem), 0u);
    EXPECT_EQ(Os().CommitOutput(h), 0u);
    EXPECT_EQ(Os().Close(h), 0u);
    EXPECT_EQ(ModeOf("t/f"), 0440u);
    if (xattrs) {
        EXPECT_EQ(Xattr("t/f", "user.K"), "vw");
        EXPECT_EQ(Xattr("t/f", "user.DOSATTRIB"), std::string("0x4", 4));
    }
}

// The second Ctrl-C ends the process, but a replacement being written goes
// first: the old file stays as it was and nothing is left beside it.
TEST_F(Beneath, SecondBreakDropsTheReplacement) {
    MakeFile("t/old", "old");
    EXPECT_EXIT(
        {
            Os().InstallBreakHandler([](int) {});
            uint32_t h = Os().CreateOutput(dir, "old", kOutputReplace);
            uint32_t actual = 0;
            if (h == 0 || Os().Write(h, "new", 3, &actual) != 0) _exit(1);
            raise(SIGINT);
            raise(SIGINT);
            _exit(2);
        },
        ::testing::KilledBySignal(SIGINT), "");
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path("t")))
        if (e.path().filename().string().rfind(".vorsfx", 0) == 0) names.insert(e.path().string());
    EXPECT_TRUE(names.empty());
    int fd = open(Path("t/old").c_str(), O_RDONLY);
    char data[8] = {};
    EXPECT_EQ(read(fd, data, sizeof data), 3);
    close(fd);
    EXPECT_STREQ(data, "old");
}

TEST(Platform, FileSystemNames) {
    char name[32];
    struct Case { const char* path; const char* want; };
    const Case kCases[] = {
        {"/proc", "OTHER"},
        {"/proc/self/does/not/exist/", "OTHER"},  // the nearest existing ancestor
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Os().FileSystemName(c.path, name), 0u) << c.path;
        EXPECT_STREQ(name, c.want) << c.path;
    }
    struct statfs fs;
    if (statfs("/dev/shm", &fs) == 0 && fs.f_type == 0x01021994) {
        EXPECT_EQ(Os().FileSystemName("/dev/shm/x/y", name), 0u);
        EXPECT_STREQ(name, "TMPFS");
    }
    if (statfs("/", &fs) == 0 && fs.f_type == 0xEF53) {
        EXPECT_EQ(Os().FileSystemName("/", name), 0u);
        EXPECT_STREQ(name, "EXT4");
    }
    EXPECT_EQ(Os().FileSystemName(nullptr, name), 0u);  // the current directory
    EXPECT_NE(name[0], '\0');
    for (const char* drive : {"C:", "c:/OUT/", "A:\\"}) {
        EXPECT_EQ(Os().FileSystemName(drive, name), 1u) << drive;
    }
    // No FAT volume on this machine without a loop mount: "FAT" is covered by
    // the simulated platform.
}

TEST(Platform, DriveKindIsFixedUnlessTheDeviceSaysRemovable) {
    EXPECT_EQ(Os().DriveKind("C:"), kDriveFixed);
    EXPECT_EQ(Os().DriveKind("/proc"), kDriveFixed);  // no block device behind it
    struct stat st;
    ASSERT_EQ(stat("/", &st), 0);
    std::string flag = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                       std::to_string(minor(st.st_dev)) + "/removable";
    FILE* f = fopen(flag.c_str(), "r");
    if (f == nullptr) GTEST_SKIP() << "no removable flag for / (" << flag << ")";
    int c = fgetc(f);
    fclose(f);
    EXPECT_EQ(Os().DriveKind("/"), c == '1' ? kDriveRemovable : kDriveFixed);
    // A removable drive itself is covered by the simulated platform.
}

TEST(Platform, VolumeLabels) {
    char buffer[14];
    for (const char* drive : {"C:", "/proc"}) {
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(Os().QueryVolumeLabel(drive, buffer, sizeof buffer), 1u) << drive;
        EXPECT_STREQ(buffer, "") << drive;
    }
    char label[] = "DISK.001";
    EXPECT_EQ(Os().SetVolumeLabel("/proc", label), 1u);  // no label on /proc
    EXPECT_STREQ(label, "DISK 001");                  // the caller's string changes
    // On this machine's root file system a label can be read when the file
    // system supports it; then every size is cut and terminated.
    char full[300];
    if (Os().QueryVolumeLabel("/", full, sizeof full) != 0) GTEST_SKIP() << "no label ioctl on /";
    char small[4];
    EXPECT_EQ(Os().QueryVolumeLabel("/", small, sizeof small), 0u);
    EXPECT_EQ(std::string(small), std::string(full).substr(0, 3));
    char one[1] = {'x'};
    EXPECT_EQ(Os().QueryVolumeLabel("/", one, 1), 0u);
    EXPECT_EQ(one[0], '\0');
    // Setting a label needs administrator rights and a file system of our
    // own (a loop mount): not done here, the machine's label must stay.
}

// ---- Console and process -----------------------------------------------------------

TEST(Platform, SmallServices) {
    EXPECT_EQ(Os().StdHandle(0), 0u);
    EXPECT_EQ(Os().StdHandle(1), 1u);
    EXPECT_EQ(Os().StdHandle(2), 2u);
    uint32_t c = 0, l = 0;
    EXPECT_EQ(Os().ConsoleSize(&c, &l), 0u);
    EXPECT_EQ(c, 80u);
    EXPECT_EQ(l, 23u);
    EXPECT_EQ(Os().NamesCaseSensitive(), 0u);
    char text[] = "abc/xyz.Txt\xe4";
    EXPECT_EQ(Os().UpperCase(text), text);
    EXPECT_STREQ(text, "ABC/XYZ.TXT\xe4");
    const char* s = "A:B:C";
    EXPECT_EQ(Os().FindDriveColon(s, 1), s + 1);
    EXPECT_EQ(Os().FindDriveColon(s, 0), s + 3);
    EXPECT_EQ(Os().FindDriveColon("none", 1), nullptr);

    char own[4096];
    ASSERT_EQ(Os().OwnPath(own, sizeof own), 0u);
    char want[4096];
    ssize_t n = readlink("/proc/self/exe", want, sizeof want - 1);
    ASSERT_GT(n, 0);
    want[n] = '\0';
    EXPECT_STREQ(own, want);
    char tiny[4];
    EXPECT_EQ(Os().OwnPath(tiny, sizeof tiny), 1u);

    // The local date just before and just after Os().Today bracket its answer,
    // so a run across midnight passes as well.
    auto localDate = [] {
        time_t now = time(nullptr);
        struct tm t;
        localtime_r(&now, &t);
        return std::to_string(t.tm_year + 1900) + "-" + std::to_string(t.tm_mon + 1) + "-" +
               std::to_string(t.tm_mday);
    };
    const std::string before = localDate();
    int y, m, d;
    Os().Today(&y, &m, &d);
    const std::string after = localDate();
    const std::string today = std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
    EXPECT_TRUE(today == before || today == after) << today << " is neither " << before << " nor " << after;
}

TEST(Platform, LocaleDateFormat) {
    const char* savedAll = getenv("LC_ALL");
    std::string keep = savedAll ? savedAll : "";
    setenv("LC_ALL", "C", 1);
    int format = -1, country = -1;
    Os().LocaleDateFormat(&format, &country);
    EXPECT_EQ(format, 0);  // "%m/%d/%y"
    EXPECT_EQ(country, 1);
    if (savedAll) setenv("LC_ALL", keep.c_str(), 1);
    else unsetenv("LC_ALL");
    // Other locales (day-month-year, year-month-day) are not installed on
    // this machine (locale -a lists only C and POSIX).
}

TEST(Platform, BreakHandlerRunsOnceThenTheSignalEndsTheProcess) {
    EXPECT_EXIT(
        {
            static volatile sig_atomic_t calls = 0;
            Os().InstallBreakHandler([](int) { calls = calls + 1; });
            raise(SIGINT);
            if (calls != 1) _exit(1);
            raise(SIGINT);  // the handler was reset: this one ends the process
            _exit(2);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

// ---- Keys ----------------------------------------------------------------------------

// Standard input replaced by a pipe holding `input`, for the length of a test.
class PipedStdin {
public:
    explicit PipedStdin(const std::string& input) {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        EXPECT_EQ(write(p[1], input.data(), input.size()), ssize_t(input.size()));
        close(p[1]);
        saved_ = dup(0);
        dup2(p[0], 0);
        close(p[0]);
    }
    ~PipedStdin() {
        dup2(saved_, 0);
        close(saved_);
    }

private:
    int saved_;
};

TEST(Platform, KeysFromAPipeAreBytes) {
    PipedStdin in(std::string("y\n\x1b[A\r\x03", 7));
    std::vector<int> keys;
    for (int i = 0; i < 9; ++i) keys.push_back(Os().ReadKey());
    // No escape sequences without a terminal; LF is Enter; the end is Ctrl-C.
    EXPECT_EQ(keys, (std::vector<int>{'y', 13, 27, '[', 'A', 13, 3, 3, 3}));
    EXPECT_EQ(Os().DrainKeyboard(), 0u);
}

TEST(Platform, DrainKeepsScriptedInput) {
    PipedStdin in("ab");
    EXPECT_EQ(Os().DrainKeyboard(), 0u);
    EXPECT_EQ(Os().ReadKey(), 'a');
}

// Runs Os().ReadKey in a child on a pseudo-terminal, which reports each key as
// "<code>;". For each step the test waits until the child has the terminal in
// raw mode, types the bytes and collects the keys reported; afterwards the
// terminal settings must be back. A draining step has the child call
// Os().DrainKeyboard after its keys. With hangUpAtEnd the terminal is closed at
// a last read, whose key becomes the child's exit code.
struct PtyStep {
    const char* name;
    std::string typed;
    std::vector<int> keys;
    bool drain = false;
};

void RunPtySteps(const std::vector<PtyStep>& steps, bool hangUpAtEnd) {
    std::vector<bool> drainAfter;
    for (const PtyStep& s : steps) {
        for (size_t i = 0; i < s.keys.size(); ++i) drainAfter.push_back(s.drain && i + 1 == s.keys.size());
    }
    testsupport::PtySession pty;
    ASSERT_TRUE(pty.Start([&] {
        signal(SIGHUP, SIG_IGN);  // a hang-up ends the input, not the child
        for (bool drain : drainAfter) {
            const std::string report = std::to_string(Os().ReadKey()) + ";";
            if (write(1, report.data(), report.size()) != ssize_t(report.size())) _exit(3);
            if (drain) Os().DrainKeyboard();
        }
        _exit(hangUpAtEnd ? Os().ReadKey() : 0);
    }));
    for (const PtyStep& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(pty.WaitForKeyRead());
        const testsupport::PtySession::Modes raw = pty.InputModes();
        EXPECT_FALSE(raw.echo);
        EXPECT_FALSE(raw.signalKeys);
        pty.Send(s.typed);
        for (int want : s.keys) {
            std::string key;
            ASSERT_TRUE(pty.WaitFor(";", 10000, &key));
            EXPECT_EQ(key, std::to_string(want));
        }
        // Settings are restored after every read.
        const testsupport::PtySession::Modes after = pty.InputModes();
        if (after.lineEditing) {
            EXPECT_TRUE(after.echo);
            EXPECT_TRUE(after.signalKeys);
        }
    }
    if (hangUpAtEnd) {
        ASSERT_TRUE(pty.WaitForKeyRead());
        pty.HangUp();  // end of input
        EXPECT_EQ(pty.Wait(), 3);
    } else {
        EXPECT_EQ(pty.Wait(), 0);
    }
}

TEST(Platform, KeysFromATerminal) {
    RunPtySteps(
        {
            {"plain letter", "y", {'y'}},
            {"Ctrl-C is a key", "\x03", {3}},
            {"Enter", "\r", {13}},
            {"Ctrl-J is a line feed, not Enter", "\n", {10}},
            {"Backspace", "\x7f", {8}},
            {"arrow up", "\x1b[A", {224, 72}},
            {"page down", "\x1b[6~", {224, 81}},
            {"F1 in SS3 form", "\x1bOP", {224, 59}},
            {"F12", "\x1b[24~", {224, 134}},
            {"lone Esc", "\x1b", {27}},
            {"Esc then a letter", "\x1bq", {27, 'q'}},
            // Draining drops what is left of a key as well as what was typed
            // ahead: a scan code still to come, a byte read after an Esc.
            {"F7, then a drain", "\x1b[18~", {224}, true},
            {"the scan code is gone", "y", {'y'}},
            {"Esc and a letter, then a drain", "\x1bq", {27}, true},
            {"the letter is gone", "n", {'n'}},
            {"unknown sequence is dropped", "\x1b[99~z", {'z'}},
        },
        true);
}

}  // namespace
