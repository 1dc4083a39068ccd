// The set-up file of the simulated platform (the format is in sim.h).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim.h"

namespace {

// A local alias so the number limits in ParseKey and ApplyConfigLine match the disk range
// SimPlatform declares.
constexpr int kMaxDisk = SimPlatform::kMaxDisk;

// Splits off the next field; rest points behind it (spaces skipped).
std::string NextField(const char*& rest) {
    while (*rest == ' ' || *rest == '\t') ++rest;
    // Leading blanks are skipped before the field and trailing ones after it, so *rest == '\0'
    // afterwards means nothing else is on the line; "disk 3 /h My Label" yields "disk", "3", "/h",
    // leaving rest at "My Label".
    const char* start = rest;
    while (*rest && *rest != ' ' && *rest != '\t') ++rest;
    std::string field(start, size_t(rest - start));
    while (*rest == ' ' || *rest == '\t') ++rest;
    return field;
}

bool ParseNumber(const std::string& text, long long limit, long long* value) {
    // Only unsigned decimal digits are accepted, at most 18 of them, so v * 10 + digit stays below
    // 10^18 and cannot overflow long long.
    if (text.empty() || text.size() > 18) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > limit) return false;
    *value = v;
    return true;
}

bool ParseKey(const std::string& token, std::vector<int>* keys) {
    long long v;
    // Numbers are tried first, so the token "7" is key code 7, not the code 55 of the character
    // '7'.
    if (ParseNumber(token, 255, &v)) {
        keys->push_back(int(v));
    } else if (token.compare(0, 5, "disk=") == 0) {
        if (!ParseNumber(token.substr(5), kMaxDisk, &v)) return false;
        keys->push_back(SimKeyInsertDisk(int(v)));
    } else if (token == "esc") {
        keys->push_back(27);
    } else if (token == "enter") {
        keys->push_back(13);
    } else if (token == "space") {
        keys->push_back(32);
    } else if (token == "ctrl-c") {
        keys->push_back(3);
    } else if (token.size() == 1) {
        // The cast keeps bytes above 127 at 128..255; a negative value would read as a disk entry.
        keys->push_back(static_cast<unsigned char>(token[0]));
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool SimPlatform::ApplyConfigLine(const char* line) {
    const char* rest = line;
    std::string word = NextField(rest);
    // A blank line yields an empty first field; a first field beginning with '#' marks a comment.
    if (word.empty() || word[0] == '#') return true;
    long long n;
    if (word == "drive") {
        std::string path = NextField(rest);
        return !path.empty() && *rest == '\0' && SetDrive(path.c_str()) == 0;
    }
    if (word == "disk") {
        std::string number = NextField(rest);
        std::string home = NextField(rest);
        if (!ParseNumber(number, kMaxDisk, &n) || home.empty()) return false;
        // The label is the rest of the line, spaces included; nothing left means no label.
        return AddDisk(int(n), home.c_str(), *rest ? rest : nullptr) == 0;
    }
    if (word == "insert") {
        std::string number = NextField(rest);
        return ParseNumber(number, kMaxDisk, &n) && *rest == '\0' && InsertDisk(int(n)) == 0;
    }
    if (word == "fat") {
        std::string path = NextField(rest);
        return !path.empty() && *rest == '\0' && SetFat(path.c_str()) == 0;
    }
    if (word == "label") {
        std::string path = NextField(rest);
        return !path.empty() && *rest != '\0' && SetLabel(path.c_str(), rest) == 0;
    }
    if (word == "quota") {
        std::string bytes = NextField(rest);
        // The parsed value is never negative, so the set-up file can set a quota but cannot lift
        // one.
        if (!ParseNumber(bytes, INT64_MAX / 10, &n) || *rest != '\0') return false;
        SetWriteQuota(n);
        return true;
    }
    if (word == "keys") {
        // Tokens are appended to the script, and "keys" with no tokens still turns the script on,
        // giving an empty one that answers 3.
        c_.scripted = true;
        while (*rest) {
            if (!ParseKey(NextField(rest), &c_.keys)) return false;
        }
        return true;
    }
    return false;
}

uint32_t SimPlatform::LoadConfig(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return 0xFFFFFFFF;
    char line[1024];
    uint32_t number = 0;
    uint32_t bad = 0;
    // Loading stops at the first bad line; the lines before it have already been applied.
    while (bad == 0 && std::fgets(line, sizeof line, f) != nullptr) {
        ++number;
        size_t n = std::strlen(line);
        // A line filling the buffer without a newline was split by fgets and is rejected, as is a
        // last line of 1023 characters without one.
        if (n == sizeof line - 1 && line[n - 1] != '\n') {  // longer than any sane line
            bad = number;
            break;
        }
        // Trailing CR, LF and blanks are cut, so files with CRLF line ends and lines ending in
        // spaces pass the nothing-follows checks.
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' ||
                         line[n - 1] == '\t'))
            line[--n] = '\0';
        if (!ApplyConfigLine(line)) bad = number;
    }
    std::fclose(f);
    return bad;
}

void SimPlatform::LoadConfigFromEnvironment() {
    const char* path = std::getenv("VORSFX_SIM");
    if (path == nullptr || *path == '\0') return;
    uint32_t bad = LoadConfig(path);
    if (bad == 0) return;
    char note[600];
    int n = bad == 0xFFFFFFFF
                ? std::snprintf(note, sizeof note, "vorsfx_sim: cannot read %s\n", path)
                : std::snprintf(note, sizeof note, "vorsfx_sim: %s:%u: bad line\n", path,
                                unsigned(bad));
    // snprintf answers the untruncated length, so the count is clipped to the text the buffer
    // holds; a failed write is ignored because the process ends anyway.
    if (n > 0 && write(2, note, size_t(n) < sizeof note ? size_t(n) : sizeof note - 1) < 0) {
    }
    _exit(125);
}
