// driver/args.h: the command line and list files. Options go to the option
// parser as they are met; the first element (the program's own path) is the
// archive's path, and no other argument or list line ever takes its place;
// the first directory-like argument becomes the target directory; the rest
// include specifications. The lists live in the archive object (gArchive)
// for the whole run.
#pragma once

#include <cstdint>

constexpr int kListInclude = 0;
constexpr int kListExclude = 1;

void ReadArguments(char** argv);
void ReadListFile(const char* name, int mode);
// Reads one line (at most 250 characters kept) into a 256-byte buffer;
// answers its length, 0 at the end of the file and for an empty line. A line
// longer than any name also answers 0, and ReadListFile then ends the run
// with the list-file report.
uint32_t ReadListLine(char* buffer);
// Takes text as the archive's path, as it is; a path too long for the field
// leaves it empty (no archive), never cut to another file's path.
void SetArchiveSpec(const char* text);
int SetTargetDirectory(const char* text);
void AddInclude(const char* text);
void AddExclude(const char* text);
void FinishIncludeList();
void FreeIncludeList();
