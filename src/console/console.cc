// console/console.cc: the 80-character console line buffer.
//
// Text collects in the buffer and goes out one line at a time. The buffer
// keeps two positions: the flush mark (text before it is already on the
// screen, and stays only so that the length of the line is known) and the
// write position. A line that fills the buffer in one piece is written without
// CR LF, because the 80-column console moves to the next line by itself.
// Every standard-output byte leaves through SuppressibleWrite, the one place
// where silence acts; ConNewLine is the one place where MORE paging acts.
// Standard error is written at once and never suppressed. Whether standard
// output and error are terminals is learned once, by ConInit: it decides how
// texts from outside the program are shown, and how standard output is
// written.
//
// What SuppressibleWrite passes on collects in a block of up to 64 KB. On a
// terminal the block goes out at the end of every line and wherever the
// console is flushed, so a person sees each line when it is complete. To a
// file or a pipe it goes out when it is full, and whenever the console is
// flushed: before anything is written to standard error, before every key
// is read (a question, a pause, a prompt, a disk change) and at every exit,
// so each stream's bytes, and their order where both go to one place, are
// the same as if every piece had been written at once.

#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/seal_scheme.h"
#include "console/sealed.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kLineSize = 80;
constexpr uint32_t kFormatArea = 512;
constexpr uint32_t kSealedArea = 1536;
constexpr char kPageMark = 0x13;
constexpr uint32_t kBlockSize = 64 * 1024;

constexpr char kMorePrompt[] = "More - Space for next screen, Enter for next line, Esc to abort";
static_assert(sizeof kMorePrompt - 1 == 63);

// The console state. It starts out empty (nothing pending), so that a fatal
// error raised before ConInit flushes nothing. One object for the process:
// there is one standard output, one terminal, and one line being built on it.
struct Console {
    uint32_t handle = 0;  // standard output; taken from the platform by ConInit
    char line[kLineSize] = {};
    uint32_t flushMark = 0;  // line[0 .. flushMark) is already written
    uint32_t writePos = 0;   // flushMark <= writePos <= kLineSize
    int32_t lineCounter = -1;
    int32_t screenLines = 23;
    bool paging = false;
    bool outTerminal = false;  // standard output is a terminal
    bool errTerminal = false;  // standard error is a terminal
    bool silent = false;
    KeySource* keys = nullptr;  // the run's keyboard
    uint32_t blockUsed = 0;     // block[0 .. blockUsed) waits to be written
    char block[kBlockSize];
};
Console gCon;

// Writes out the block. Failures are ignored, as for every console write.
void WriteBlock() {
    if (gCon.blockUsed == 0) return;
    if (gCon.handle == 0) gCon.handle = Os().StdHandle(1);
    uint32_t written = 0;
    Os().Write(gCon.handle, gCon.block, gCon.blockUsed, &written);
    gCon.blockUsed = 0;
}

void SuppressibleWrite(const void* bytes, uint32_t count) {
    if (count == 0 || gCon.silent) return;
    if (count > kBlockSize - gCon.blockUsed) WriteBlock();
    if (count >= kBlockSize) {
        if (gCon.handle == 0) gCon.handle = Os().StdHandle(1);
        uint32_t written = 0;
        Os().Write(gCon.handle, bytes, count, &written);
        return;
    }
    std::memcpy(gCon.block + gCon.blockUsed, bytes, count);
    gCon.blockUsed += count;
}

// Runs when the process ends through exit (every ordinary end, fatal errors
// included): what the block holds goes out. The line being built stays
// unwritten, as the line buffer always left it.
void WriteBlockAtExit() { WriteBlock(); }

void ErrWrite(const char* bytes, uint32_t count) {
    if (count == 0) return;
    WriteBlock();  // standard output first: the order where both go to one place
    uint32_t written = 0;
    Os().Write(Os().StdHandle(2), bytes, count, &written);
}

// A key from the run's keyboard. Without one no prompt could ever be
// answered: end quietly.
int PromptKey() {
    WriteBlock();
    if (gCon.keys == nullptr) return kKeyEsc;
    return gCon.keys->GetKey();
}

// Whether a byte of an outside text is shown in caret form on a terminal:
// the control bytes and DEL, but for line ends and tabs where the text may
// hold them.
bool ShownAsCaret(unsigned char c, bool keepLines) {
    if (keepLines && (c == '\r' || c == '\n' || c == '\t')) return false;
    return c < 0x20 || c == 0x7F;
}

// "^" and the letter of a control byte ('@' + its value), "?" for DEL.
char CaretLetter(unsigned char c) { return c == 0x7F ? '?' : static_cast<char>(c + 0x40); }

// An outside text on standard output (see ConPutName).
void PutOutside(const char* text, uint32_t length, bool keepLines) {
    if (!gCon.outTerminal) {
        ConPut(text, length);
        return;
    }
    uint32_t start = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!ShownAsCaret(c, keepLines)) continue;
        if (i > start) ConPut(text + start, i - start);
        const char caret[2] = {'^', CaretLetter(c)};
        ConPut(caret, 2);
        start = i + 1;
    }
    if (length > start) ConPut(text + start, length - start);
}

// Copies a piece without line ends into the buffer, ending the line each time
// the buffer becomes full. At least one step is taken, also for no characters.
void PutPiece(const char* text, uint32_t length) {
    do {
        uint32_t room = kLineSize - gCon.writePos;
        uint32_t take = length < room ? length : room;
        std::memcpy(gCon.line + gCon.writePos, text, take);
        gCon.writePos += take;
        text += take;
        length -= take;
        if (gCon.writePos == kLineSize) ConNewLine();
    } while (length != 0);
}

}  // namespace

void ConInit() {
    gCon.handle = Os().StdHandle(1);
    uint32_t columns = 0;
    uint32_t lines = 0;
    if (Os().ConsoleSize(&columns, &lines) == 0) gCon.screenLines = static_cast<int32_t>(lines);
    gCon.lineCounter = -1;
    gCon.flushMark = gCon.writePos = 0;
    gCon.paging = false;
    gCon.silent = false;
    gCon.outTerminal = Os().IsTerminal(gCon.handle) != 0;
    gCon.errTerminal = Os().IsTerminal(Os().StdHandle(2)) != 0;
    // Once per process, also where the program is run more than once in one.
    static const bool atExitRegistered = std::atexit(WriteBlockAtExit) == 0;
    (void)atExitRegistered;
}

void ConSetKeys(KeySource* keys) { gCon.keys = keys; }

void ConSetSilent(bool on) { gCon.silent = on; }

void ConEndQuietly() {
    ConFlush();
    Os().Exit(0);
}

void ConPut(const char* text, uint32_t length) {
    for (;;) {
        const void* found = std::memchr(text, '\n', length);
        if (found == nullptr) {
            PutPiece(text, length);
            return;
        }
        uint32_t piece = static_cast<uint32_t>(static_cast<const char*>(found) - text);
        PutPiece(text, piece);
        ConNewLine();
        text += piece + 1;
        length -= piece + 1;
        // "\n\r" is the line break inside prompt texts: one line end.
        if (length != 0 && *text == '\r') {
            ++text;
            --length;
        }
    }
}

void ConPutString(const char* text) { ConPut(text, static_cast<uint32_t>(std::strlen(text))); }

void ConPutLine(const char* text) {
    ConPutString(text);
    ConNewLine();
}

void ConPutChar(char c) { ConPut(&c, 1); }

void ConPutCharLine(char c) {
    ConPutChar(c);
    ConNewLine();
}

void ConPutSpaces(uint32_t count) {
    static const char kSpaces[256] = {
#define SP8 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '
#define SP64 SP8, SP8, SP8, SP8, SP8, SP8, SP8, SP8
        SP64, SP64, SP64, SP64
#undef SP64
#undef SP8
    };
    while (count != 0) {
        uint32_t piece = count < sizeof kSpaces ? count : sizeof kSpaces;
        ConPut(kSpaces, piece);
        count -= piece;
    }
}

void ConPrintf(const char* format, ...) {
    char area[kFormatArea];
    va_list args;
    va_start(args, format);
    std::vsnprintf(area, sizeof area, format, args);  // cuts what does not fit
    va_end(args);
    ConPutString(area);
}

void ConNewLine() {
    uint32_t pending = gCon.writePos - gCon.flushMark;
    SuppressibleWrite(gCon.line + gCon.flushMark, pending);
    if (pending < kLineSize) SuppressibleWrite("\r\n", 2);
    gCon.flushMark = gCon.writePos = 0;
    if (gCon.outTerminal) WriteBlock();

    if (!gCon.paging) return;
    if (++gCon.lineCounter < gCon.screenLines) return;

    SuppressibleWrite(kMorePrompt, sizeof kMorePrompt - 1);
    int key;
    do {
        key = PromptKey();
    } while (key != ' ' && key != kKeyEnter && key != kKeyEsc);
    static const char kErase[] =
        "\r                                                                 \r";
    static_assert(sizeof kErase - 1 == 67);
    SuppressibleWrite(kErase, sizeof kErase - 1);
    if (gCon.outTerminal) WriteBlock();
    if (key == kKeyEsc) ConEndQuietly();
    gCon.lineCounter = key == kKeyEnter ? gCon.screenLines - 1 : 0;
}

void ConFlush() {
    SuppressibleWrite(gCon.line + gCon.flushMark, gCon.writePos - gCon.flushMark);
    gCon.flushMark = gCon.writePos;
    WriteBlock();
}

void ConShowLine() {
    if (gCon.outTerminal) ConFlush();
}

void ConBackUp(uint32_t count) {
    if (count > kLineSize) return;
    static const char kBackspaces[kLineSize] = {
#define BS8 8, 8, 8, 8, 8, 8, 8, 8
        BS8, BS8, BS8, BS8, BS8, BS8, BS8, BS8, BS8, BS8
#undef BS8
    };
    uint32_t saved = gCon.writePos;
    ConFlush();
    SuppressibleWrite(kBackspaces, count);
    gCon.flushMark = gCon.writePos = saved > count ? saved - count : 0;
}

void ConSetPaging(bool on, int32_t lines) {
    gCon.paging = on;
    if (on && lines != 0) gCon.screenLines = lines;
}

void ConPutPaged(const char* text, uint32_t length) {
    for (;;) {
        const void* found = std::memchr(text, kPageMark, length);
        if (found == nullptr) break;
        uint32_t piece = static_cast<uint32_t>(static_cast<const char*>(found) - text);
        ConPutText(text, piece);
        ConFlush();
        ConNewLine();
        ConPutSealed(kSealPagePrompt);
        int key;
        do {
            key = PromptKey();
        } while (key != ' ' && key != kKeyEnter && key != kKeyEsc);
        // The prompt is on the screen already; blank it out from its start.
        gCon.flushMark = gCon.writePos = 0;
        ConPutChar('\r');
        ConPutSpaces(50);
        ConPutChar('\r');
        ConFlush();
        gCon.flushMark = gCon.writePos = 0;
        if (key == kKeyEsc) ConEndQuietly();
        text += piece + 1;
        length -= piece + 1;
    }
    ConPutText(text, length);
}

void ConPutName(const char* text) {
    PutOutside(text, static_cast<uint32_t>(std::strlen(text)), false);
}

void ConPutText(const char* text, uint32_t length) { PutOutside(text, length, true); }

const char* ErrShownName(const char* text, char* area, uint32_t size) {
    if (!gCon.errTerminal || size == 0) return text;
    bool any = false;
    for (const char* p = text; *p != '\0' && !any; ++p) {
        any = ShownAsCaret(static_cast<unsigned char>(*p), false);
    }
    if (!any) return text;
    uint32_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool caret = ShownAsCaret(c, false);
        if (n + (caret ? 2 : 1) > size - 1) break;
        if (caret) {
            area[n++] = '^';
            area[n++] = CaretLetter(c);
        } else {
            area[n++] = *p;
        }
    }
    area[n] = '\0';
    return area;
}

void UnsealText(uint8_t* text, uint32_t length, SealPass first, SealPass second,
                SealPass third) {
    uint8_t work[kSealedArea];
    uint32_t n = length < kSealedArea ? length : kSealedArea;
    if (n == 0) return;
    first(text, work, n);
    second(work, text, n - 1);
    if (n >= 2) third(text, work, n - 2);
    std::memcpy(text, work, n);
    std::memset(work, 0, n);
}

namespace {

// Restores a sealed text into area (size bytes); answers its length. The
// result is always terminated within the area.
uint32_t Unseal(const SealedText& sealed, uint8_t* area, uint32_t size) {
    uint32_t n = sealed.length < size ? sealed.length : size;
    if (n == 0 || sealed.bytes == nullptr) {
        area[0] = 0;
        return 0;
    }
    std::memcpy(area, sealed.bytes, n);
    UnsealText(area, n, seal::Pass1, seal::Pass2, seal::Pass3);
    const void* end = std::memchr(area, 0, n);
    if (end != nullptr) return static_cast<uint32_t>(static_cast<const uint8_t*>(end) - area);
    // Cut short (longer than the area): keep what fits, terminated.
    if (n == size) --n;
    area[n] = 0;
    return n;
}

}  // namespace

void ConPutSealed(const SealedText& text) {
    uint8_t area[kSealedArea];
    uint32_t n = Unseal(text, area, sizeof area);
    ConPut(reinterpret_cast<const char*>(area), n);
    std::memset(area, 0, sizeof area);  // never kept in restored form
}

void ConPutSealedLine(const SealedText& text) {
    ConPutSealed(text);
    ConNewLine();
}

void ConPrintfSealed(SealedText format, ...) {
    uint8_t restored[kFormatArea];
    Unseal(format, restored, sizeof restored);
    char area[kFormatArea];
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(area, sizeof area, reinterpret_cast<const char*>(restored), args);
#pragma GCC diagnostic pop
    va_end(args);
    std::memset(restored, 0, sizeof restored);
    ConPutString(area);
    std::memset(area, 0, sizeof area);
}

void ErrPut(const char* text) {
    ConFlush();
    ErrWrite(text, static_cast<uint32_t>(std::strlen(text)));
}

void ErrPutLine(const char* text) {
    ConFlush();
    ErrWrite(text, static_cast<uint32_t>(std::strlen(text)));
    ErrWrite("\r\n", 2);
}

void ErrPrintf(const char* format, ...) {
    ConFlush();
    char area[kFormatArea];
    va_list args;
    va_start(args, format);
    std::vsnprintf(area, sizeof area, format, args);
    va_end(args);
    ErrWrite(area, static_cast<uint32_t>(std::strlen(area)));
}
