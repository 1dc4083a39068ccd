// options/specs.h: the INCLUDE and EXCLUDE lists of file specifications.
// Texts are stored with '/' separators and upper-cased, because file names
// are not case-sensitive here. New texts go in front of their list; Reverse
// puts a finished list into the order the texts were added.
#pragma once

#include <cstdint>

struct SpecNode {
    SpecNode* next;
    char text[1];  // NUL-terminated, allocated to its length
};

class SpecList {
public:
    SpecList() = default;
    ~SpecList() { Clear(); }
    SpecList(const SpecList&) = delete;
    SpecList& operator=(const SpecList&) = delete;

    // Adds the stored form of text in front; false when there is no memory
    // for it (the list is unchanged).
    bool Add(const char* text);
    void Reverse();
    void Clear();

    const SpecNode* first() const { return first_; }
    uint32_t count() const { return count_; }

private:
    SpecNode* first_ = nullptr;
    uint32_t count_ = 0;
};

struct SpecLists {
    SpecList include;
    SpecList exclude;
};
