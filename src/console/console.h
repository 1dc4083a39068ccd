// console/console.h: the 80-character console line buffer, paging and sealed
// texts. All standard-output text passes here; silence (the SILENT setting)
// drops it at the one write, MORE paging counts lines. Write failures are
// ignored. Nothing here allocates. Standard output that is not a terminal is
// written in blocks: ConFlush puts out everything so far, and the console
// does so itself before it writes to standard error, before it reads a key
// and when the process exits.
#pragma once

#include <cstdint>

#include "console/sealed.h"

// Key codes as the keyboard delivers them.
constexpr int kKeyCtrlC = 3;
constexpr int kKeyBackspace = 8;
constexpr int kKeyEnter = 13;
constexpr int kKeyEsc = 27;

// Where questions take their answers from: the keyboard, or a test's script.
class KeySource {
public:
    virtual ~KeySource() = default;
    // The next key, read after the console is flushed.
    virtual int GetKey() = 0;
};

void ConInit();
// The keys the console's own prompts (MORE paging, comment pages) read. The
// run that owns the keyboard sets them; without any, a prompt ends the run
// quietly, since no answer could ever come.
void ConSetKeys(KeySource* keys);
// Silence drops all standard-output text (the SILENT setting).
void ConSetSilent(bool on);
void ConPut(const char* text, uint32_t length);
void ConPutString(const char* text);
void ConPutLine(const char* text);
void ConPutChar(char c);
void ConPutCharLine(char c);
void ConPutSpaces(uint32_t count);
void ConPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConNewLine();
// Everything given so far, the open line included, goes out now.
void ConFlush();
// The open line is shown now when standard output is a terminal, so a person
// sees what is being worked on; elsewhere it waits for its block.
void ConShowLine();
void ConBackUp(uint32_t count);
// Paging on or off; lines, when not 0, is the screen's height in lines in
// place of the console's own (the MORE setting's value).
void ConSetPaging(bool on, int32_t lines);
// The archive comment: page marks (0x13) pause, the rest is shown as
// ConPutText shows it.
void ConPutPaged(const char* text, uint32_t length);
// Texts that come from outside the program (names of members and files, the
// archive comment, the authenticity texts) are shown, not obeyed. When they
// go to a terminal, each control byte (below 0x20, and DEL) appears in caret
// form, "^[" for Esc and "^?" for DEL, so an archive cannot clear the screen,
// retitle the window or write over lines. Bytes from 0x80 up go out as they
// are: they are letters of the DOS code pages and parts of UTF-8 characters.
// Anywhere else (a file, a pipe) every byte goes out as it is.
// A name on standard output: every control byte in caret form.
void ConPutName(const char* text);
// The comment and the authenticity texts: their line ends (CR, LF) and tabs
// are kept, every other control byte is in caret form.
void ConPutText(const char* text, uint32_t length);
// The shown form of a name (or any outside text) for a report on standard
// error: text itself when standard error is no terminal or text holds no
// control byte, else its caret form in area (size bytes, cut to fit).
const char* ErrShownName(const char* text, char* area, uint32_t size);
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
// The user's Esc: what is on the console line goes out, and the process ends
// with 0 and no report.
[[noreturn]] void ConEndQuietly();
