// console/console.h: the 80-character console line buffer, paging, sealed
// texts and the per-archive run header. All standard-output text passes here;
// the SILENT setting drops it at the one write, MORE paging counts lines.
// Write failures are ignored. Nothing here allocates.
#pragma once

#include <cstdint>

// A fixed text stored scrambled; restored just before it is shown.
struct SealedText {
    const uint8_t* bytes;
    uint32_t length;  // stored length, text plus its NUL, at most 1536
};

void ConInit();
void ConPut(const char* text, uint32_t length);
void ConPutString(const char* text);
void ConPutLine(const char* text);
void ConPutChar(char c);
void ConPutCharLine(char c);
void ConPutSpaces(uint32_t count);
void ConPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConNewLine();
void ConFlush();
void ConBackUp(uint32_t count);
void ConSetPaging(bool on);
void ConPutPaged(const char* text, uint32_t length);
void ConPutSealed(const SealedText& text);
void ConPutSealedLine(const SealedText& text);
void ConPrintfSealed(SealedText format, ...);
void ErrPut(const char* text);
void ErrPutLine(const char* text);
void ErrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Restores a sealed text in place (three passes through a 1536-byte work area).
using SealPass = void (*)(const uint8_t* from, uint8_t* to, uint32_t length);
void UnsealText(uint8_t* text, uint32_t length, SealPass first, SealPass second,
                SealPass third);
// The per-archive header; the archive's name comes last (no line end).
void RunHeader(const char* archiveName);
