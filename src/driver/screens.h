// driver/screens.h: what the driver shows itself: the banner, the help, the
// header of an archive's output, the maker's text of an authenticity record,
// and the end of a run whose report is followed by the help.
#pragma once

#include <cstdint>

class ZipOptions;

// The banner (version, system, date).
void ShowBanner();
// The help text, paged.
void ShowHelp(const ZipOptions& settings);
// The lines that start an archive's output, up to its name (no line end).
void ShowArchiveHeader(const ZipOptions& settings, const char* archiveName);
// The heading and identification code, the maker's text and the further text
// of a verified authenticity record.
void ShowMakerText(const char* code, const char* maker, uint32_t makerLength, const char* further,
                   uint32_t furtherLength);
// The report of the error, then the help; ends the run with the error's number.
[[noreturn]] void FatalErrorWithHelp(const ZipOptions& settings, int number, const char* text);
