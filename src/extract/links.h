// extract/links.h: members that are symbolic links. An entry from a Unix
// host whose mode says "symbolic link" holds the link's target as its data;
// the link is made only when the target, read from the link's own folder,
// stays inside the directory the link is made below.
#pragma once

#include <cstdint>

#include "console/path.h"

struct ZipEntry;

// The longest target text a link member may hold: what fits a path.
constexpr uint32_t kMaxLinkText = kMaxPath;

// True for a file entry from a Unix host whose mode (the high half of its
// attributes) is a symbolic link's. A volume label is never a link.
bool IsLinkEntry(const ZipEntry* e);

// True when a link named name ('/'-separated, below the directory it is
// made in) with the text target leads to a place inside that directory:
// the target is relative and non-empty, and taken step by step from the
// link's own folder no ".." climbs above the directory. Purely textual: the
// folders on the way are made without following links, so the name's
// folders are real ones.
bool LinkStaysInside(const char* target, const char* name);
