// The platform layer's shortcuts: what it remembers instead of asking the
// system again (the local time zone's days, files it has just made) must
// never change an answer.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "support.h"

namespace {

uint32_t Pack(int y, int mo, int d, int h, int mi, int s) {
    return uint32_t(y - 1980) << 25 | uint32_t(mo) << 21 | uint32_t(d) << 16 | uint32_t(h) << 11 |
           uint32_t(mi) << 5 | uint32_t(s / 2);
}

// What mktime answers for a date-time, its fields held in range the way the
// layer documents it (a damaged month, hour, minute or second is clamped).
int64_t ByMktime(uint32_t v) {
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = int((v >> 25) & 0x7F) + 80;
    t.tm_mon = std::min(std::max(int((v >> 21) & 0x0F) - 1, 0), 11);
    t.tm_mday = std::max(int((v >> 16) & 0x1F), 1);
    t.tm_hour = std::min(int((v >> 11) & 0x1F), 23);
    t.tm_min = std::min(int((v >> 5) & 0x3F), 59);
    t.tm_sec = int(v & 0x1F) * 2 > 59 ? 58 : int(v & 0x1F) * 2;
    t.tm_isdst = -1;
    return int64_t(mktime(&t));
}

class Zone {
public:
    explicit Zone(const char* tz) {
        const char* old = std::getenv("TZ");
        hadTz_ = old != nullptr;
        if (hadTz_) saved_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Zone() {
        if (hadTz_) setenv("TZ", saved_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool hadTz_ = false;
    std::string saved_;
};

// Zones with a one-hour change at 02:00 or 03:00, a half-hour change, a change
// at midnight (no 00:00 on that day), and a day that was skipped entirely.
TEST(KnownTimeZone, DateTimesConvertAsMktimeDoesAcrossZoneChanges) {
    struct Case {
        const char* zone;
        int year;
    };
    const Case kCases[] = {
        {"Europe/Berlin", 2021}, {"America/New_York", 2019}, {"Australia/Lord_Howe", 2020},
        {"America/Sao_Paulo", 2018}, {"Pacific/Apia", 2011}, {"UTC", 2000},
    };
    for (const Case& c : kCases) {
        std::string file = std::string("/usr/share/zoneinfo/") + c.zone;
        if (access(file.c_str(), R_OK) != 0) continue;  // zone data not installed
        SCOPED_TRACE(c.zone);
        Zone zone(c.zone);
        posix::LocalDays days;  // learns the zone's days from scratch
        int mismatches = 0;
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= 31; ++day) {  // 30 and 31 of short months roll over
                for (int minute = 0; minute < 24 * 60; minute += 20) {
                    uint32_t v = Pack(c.year, month, day, minute / 60, minute % 60, (minute * 7) % 60);
                    int64_t want = ByMktime(v);
                    if (days.FromDateTime(v) != want && ++mismatches < 5) {
                        ADD_FAILURE() << std::hex << v << std::dec << ": " << days.FromDateTime(v)
                                      << " instead of " << want;
                    }
                }
            }
        }
        EXPECT_EQ(0, mismatches);
        // Damaged fields are clamped, not carried, with or without what was learned.
        for (uint32_t v : {Pack(c.year, 15, 3, 12, 0, 0), Pack(c.year, 0, 0, 31, 63, 62),
                           Pack(c.year, 2, 30, 2, 30, 0)}) {
            EXPECT_EQ(ByMktime(v), days.FromDateTime(v)) << std::hex << v;
            days.Forget();
            EXPECT_EQ(ByMktime(v), days.FromDateTime(v)) << std::hex << v;
        }
    }
}

class KnownFiles : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    mode_t ModeOf(const std::string& name) const {
        struct stat st;
        EXPECT_EQ(stat(Path(name).c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    std::string DosAttrib(const std::string& name) const {
        char value[64];
        ssize_t n = getxattr(Path(name).c_str(), "user.DOSATTRIB", value, sizeof value);
        return n < 0 ? std::string("<none>") : std::string(value, size_t(n));
    }
    bool XattrsWork() {
        std::string p = Path("probe");
        int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0644);
        close(fd);
        bool ok = setxattr(p.c_str(), "user.x", "1", 1, 0) == 0;
        unlink(p.c_str());
        return ok;
    }
    // Makes the file the way extraction does: replace-or-create, its record
    // taken by a search, written, closed.
    void Extract(const std::string& name, uint32_t attributes = 0) {
        uint32_t h = Os().Open(Path(name).c_str(), kAccessWrite, 0, kReplaceOrCreate, attributes);
        ASSERT_NE(h, 0u);
        FindFile search;
        search.handle = Os().FindFirst(Path(name).c_str(), &search.data);
        ASSERT_NE(search.handle, 0u);
        uint32_t wrote = 0;
        Os().Write(h, "data", 4, &wrote);
        Os().Close(h);
    }

    testsupport::ScratchDir scratch_;
    const std::string dir_ = scratch_.path();
};

TEST_F(KnownFiles, DosAttribIsRemovedWheneverTheFileMayHaveOne) {
    if (!XattrsWork()) GTEST_SKIP() << "no user extended attributes here";
    struct Case {
        const char* what;
        bool existedWithAttrib;  // the file was there, with hidden set
        bool eaNamesDosAttrib;   // an extended attribute sets DOSATTRIB
        uint32_t created;        // attributes it is created with
        uint32_t finalBits;      // attributes set after the data
        std::string want;
    };
    const Case kCases[] = {
        {"new file, nothing to remove", false, false, 0, 0, "<none>"},
        {"new file, an EA wrote one", false, true, 0, 0, "<none>"},
        {"replaced file kept one", true, false, 0, 0, "<none>"},
        {"new file, hidden at creation and cleared", false, false, kAttrHidden, 0, "<none>"},
        {"new file, system set at the end", false, false, 0, kAttrSystem, std::string("0x4\0", 4)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string name = "f";
        unlink(Path(name).c_str());
        if (c.existedWithAttrib) {
            int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT, 0644);
            close(fd);
            ASSERT_EQ(0, setxattr(Path(name).c_str(), "user.DOSATTRIB", "0x2", 4, 0));
        }
        Extract(name, c.created);
        if (c.eaNamesDosAttrib) {
            ASSERT_EQ(kEaSet, Os().SetEa(Path(name).c_str(), "DOSATTRIB",
                                         reinterpret_cast<const uint8_t*>("0x2"), 4));
            ASSERT_NE("<none>", DosAttrib(name));
        }
        EXPECT_EQ(0u, Os().SetAttributes(Path(name).c_str(), c.finalBits));
        EXPECT_EQ(c.want, DosAttrib(name));
    }
}

TEST_F(KnownFiles, ModesFollowEverySetAttributesOnAFileJustMade) {
    Extract("f");
    mode_t made = ModeOf("f");
    struct Step {
        uint32_t attributes;
        mode_t want;
    };
    const Step kSteps[] = {
        {0, mode_t(made | S_IWUSR)},
        {(0100750u << 16) | kAttrArchived, 0750},
        {(0100750u << 16) | kAttrArchived, 0750},  // the same again: nothing changes
        {kAttrReadOnly, 0550},
        {0, 0750},
        {(0100644u << 16), 0644},
        {(0100644u << 16) | kAttrReadOnly, 0444},
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.attributes);
        EXPECT_EQ(0u, Os().SetAttributes(Path("f").c_str(), s.attributes));
        EXPECT_EQ(s.want, ModeOf("f"));
    }
    // A file changed behind the layer's back after being replaced is looked at again.
    chmod(Path("f").c_str(), 0644);
    Extract("f");
    chmod(Path("f").c_str(), 0600);
    EXPECT_EQ(0u, Os().SetAttributes(Path("f").c_str(), 0));
    EXPECT_EQ(mode_t(0600), ModeOf("f"));
    // A missing file still fails.
    unlink(Path("f").c_str());
    EXPECT_EQ(1u, Os().SetAttributes(Path("f").c_str(), (0100644u << 16)));
}

TEST_F(KnownFiles, ReplaceOrCreateKeepsItsRefusals) {
    // A read-only file is never replaced (root included), a directory is no
    // file, and a missing folder fails; a new file in a fresh folder works.
    int fd = open(Path("ro").c_str(), O_WRONLY | O_CREAT, 0444);
    close(fd);
    ASSERT_EQ(0, mkdir(Path("dir").c_str(), 0755));
    const char* kRefused[] = {"ro", "dir", "missing/f"};
    for (const char* name : kRefused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(0u, Os().Open(Path(name).c_str(), kAccessWrite, 0, kReplaceOrCreate, 0));
    }
    EXPECT_EQ(0u, Os().CreateDir(Path("new").c_str()));
    EXPECT_EQ(0u, Os().SetAttributes(Path("new").c_str(), 0));
    EXPECT_NE(mode_t(0), ModeOf("new") & S_IWUSR);
    uint32_t h = Os().Open(Path("new/f").c_str(), kAccessWrite, 0, kReplaceOrCreate, kAttrReadOnly);
    ASSERT_NE(0u, h);
    Os().Close(h);
    EXPECT_EQ(mode_t(0), ModeOf("new/f") & 0222);
}

}  // namespace
