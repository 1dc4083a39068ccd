// options/specs.cc: the lists of file specifications.

#include "options/specs.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

// Allocates the node and its text in one block: text[1] already holds one byte, so
// sizeof(SpecNode) + length has room for length characters plus the NUL. When allocation fails,
// nothing is linked and count_ stays as it was.
bool SpecList::Add(const char* text) {
    const size_t length = std::strlen(text);
    SpecNode* node = static_cast<SpecNode*>(std::malloc(sizeof(SpecNode) + length));
    if (node == nullptr) return false;
    std::memcpy(node->text, text, length + 1);
    // Backslashes become '/' before upper-casing, so a\b.txt is stored as A/B.TXT.
    for (char* p = node->text; *p != '\0'; ++p) {
        if (*p == '\\') *p = '/';
    }
    Os().UpperCase(node->text);
    node->next = first_;
    first_ = node;
    ++count_;
    return true;
}

// Relinks the nodes in place without allocating. Add pushes to the front, so adding A, B, C gives
// C, B, A, and Reverse makes it A, B, C again; count_ is unchanged.
void SpecList::Reverse() {
    SpecNode* reversed = nullptr;
    SpecNode* node = first_;
    while (node != nullptr) {
        SpecNode* next = node->next;
        node->next = reversed;
        reversed = node;
        node = next;
    }
    first_ = reversed;
}

void SpecList::Clear() {
    SpecNode* node = first_;
    // next is read before the node is freed; resetting count_ and first_ leaves an empty list that
    // Add can use again.
    while (node != nullptr) {
        SpecNode* next = node->next;
        std::free(node);
        node = next;
    }
    first_ = nullptr;
    count_ = 0;
}
