// archive/directory.h: the central directory, read into chunks of at most
// 65368 bytes and kept there as stored, with the entry table pointing into
// them; and the local header of a member, checked against its entry.
#pragma once

#include <cstdint>

#include "archive/zipentry.h"

class VxZipFile;

// Finds the end record and reads the central directory; failures end the run.
int ReadDirectory(VxZipFile& zf);
// Reads the central directory the end record in zf.endRecord describes.
int ReadCentralDirectory(VxZipFile& zf);
// Positions the stream at the member's data; answers that position. The
// local extra field is kept in zf.localExtra.
uint64_t SeekMemberData(VxZipFile& zf, const ZipEntry* e);
