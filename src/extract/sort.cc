// Entry sorting: a fixed preparatory permutation, then the platform's
// quicksort with one comparator per key. Only the pointers move.
#include "extract/sort.h"

#include <cstdlib>

#include "options/options.h"

namespace {

const ZipEntry* Left(const void* a) { return *static_cast<const ZipEntry* const*>(a); }

int Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

int CompareUnsigned(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Case-blind over the shorter length; then the shorter text comes first.
int CompareTexts(const char* a, uint32_t aLength, const char* b, uint32_t bLength) {
    const uint32_t common = aLength < bLength ? aLength : bLength;
    for (uint32_t i = 0; i < common; ++i) {
        const int d = Upper(static_cast<uint8_t>(a[i])) - Upper(static_cast<uint8_t>(b[i]));
        if (d != 0) return d;
    }
    return CompareUnsigned(aLength, bLength);
}

int ByName(const void* a, const void* b) {
    const ZipEntry* l = Left(a);
    const ZipEntry* r = Left(b);
    return CompareTexts(l->Name(), l->NameLength(), r->Name(), r->NameLength());
}

// The extension starts after the last '.' of the last path component; a name
// whose last component has no dot has none. *length may be 0 ("X.").
bool FindExtension(const ZipEntry* e, const char** start, uint32_t* length) {
    const char* name = e->Name();
    for (uint32_t i = e->NameLength(); i != 0; --i) {
        const char c = name[i - 1];
        if (c == '.') {
            *start = name + i;
            *length = e->NameLength() - i;
            return true;
        }
        if (c == '/' || c == '\\') return false;  // stored names may use either
    }
    return false;
}

int ByExtension(const void* a, const void* b) {
    const char* le = nullptr;
    const char* re = nullptr;
    uint32_t ll = 0;
    uint32_t rl = 0;
    const bool lHas = FindExtension(Left(a), &le, &ll);
    const bool rHas = FindExtension(Left(b), &re, &rl);
    if (lHas != rHas) return lHas ? 1 : -1;  // names without an extension first
    if (lHas) {
        const int d = CompareTexts(le, ll, re, rl);
        if (d != 0) return d;
    }
    return ByName(a, b);
}

int ByDate(const void* a, const void* b) { return CompareUnsigned(Left(a)->DateTime(), Left(b)->DateTime()); }

int BySize(const void* a, const void* b) {
    return CompareUnsigned(Left(a)->UncompressedSize64(), Left(b)->UncompressedSize64());
}

int ByRatio(const void* a, const void* b) {
    const ZipEntry* l = Left(a);
    const ZipEntry* r = Left(b);
    return static_cast<int>(EntryRatio(l->CompressedSize64(), l->UncompressedSize64())) -
           static_cast<int>(EntryRatio(r->CompressedSize64(), r->UncompressedSize64()));
}

int ByCrc(const void* a, const void* b) { return CompareUnsigned(Left(a)->Crc(), Left(b)->Crc()); }

int ByPosition(const void* a, const void* b) {
    return CompareUnsigned(Left(a)->LocalHeaderOffset64(), Left(b)->LocalHeaderOffset64());
}

// The position in an archive that spans disks: the disk first. (qsort passes
// a comparator no context, so each way of comparing is a function of its own.)
int ByDiskAndPosition(const void* a, const void* b) {
    const int d = CompareUnsigned(Left(a)->DiskStart32(), Left(b)->DiskStart32());
    return d != 0 ? d : ByPosition(a, b);
}

}  // namespace

uint32_t EntryRatio(uint64_t compressed, uint64_t uncompressed) {
    if (uncompressed == 0 || uncompressed < compressed) return 0;
    // Halve both until compressed * 1000 fits in 32 bits; uncompressed stays
    // at least compressed, so it never reaches 0.
    while (compressed > 4294967u) {
        compressed >>= 1;
        uncompressed >>= 1;
    }
    return static_cast<uint32_t>(1000u - compressed * 1000u / uncompressed);
}

void SortEntries(ZipEntry** table, uint32_t count, uint32_t key, bool spanned) {
    // A fixed shuffle of the first half against the second, so that an
    // archive already in key order does not meet quicksort's worst case.
    const uint32_t half = count / 2;
    uint32_t j = 0;
    for (uint32_t i = 0; i < half; ++i) {
        j = (j + 32749u) % half;
        ZipEntry* t = table[j];
        table[j] = table[half + i];
        table[half + i] = t;
    }

    int (*compare)(const void*, const void*) = spanned ? ByDiskAndPosition : ByPosition;
    switch (key) {
        case kSortName: compare = ByName; break;
        case kSortExtension: compare = ByExtension; break;
        case kSortDate: compare = ByDate; break;
        case kSortSize: compare = BySize; break;
        case kSortRatio: compare = ByRatio; break;
        case kSortCrc: compare = ByCrc; break;
        default: break;
    }
    if (count > 1) std::qsort(table, count, sizeof *table, compare);
}
