// Where a link member's target leads, read from the link's own folder.

#include <gtest/gtest.h>

#include "extract/links.h"

namespace {

TEST(LinkStaysInside, Cases) {
    struct Case {
        const char* target;
        const char* name;
        bool inside;
    };
    const Case kCases[] = {
        {"libfoo.so.1", "lib/libfoo.so", true},
        {"../lib/x", "deep/l", true},          // one level up from one level down
        {"../x", "l", false},                  // above the directory
        {"../../x", "a/l", false},
        {"sub/../../x", "l", false},           // climbs out on the way, whatever follows
        {"../a/../../x", "a/b/l", true},        // target/a/x
        {"../../a/../../x", "a/b/l", false},
        {"./.././x", "a/l", true},
        {".", "l", true},
        {"..", "a/l", true},
        {"a//b/", "l", true},
        {"/etc/passwd", "l", false},           // absolute
        {"", "l", false},                      // empty
        {"../x", "a//./l", true},              // empty and "." name components are no levels
        {"x", "", false},                      // no place below the directory
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.target) + " at " + c.name);
        EXPECT_EQ(c.inside, LinkStaysInside(c.target, c.name));
    }
}

}  // namespace
