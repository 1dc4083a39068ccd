// Placeholder stubs; replaced by the console module.
#include "console/console.h"
#include "console/sealed.h"

#include <cstdio>
#include <cstring>
#include "platform/platform.h"

void ConInit() {}
void ConPut(const char* t, uint32_t n) { uint32_t a; OsWrite(1, t, n, &a); }
void ConPutString(const char* t) { ConPut(t, strlen(t)); }
void ConPutLine(const char* t) { ConPutString(t); ConNewLine(); }
void ConPutChar(char c) { ConPut(&c, 1); }
void ConPutCharLine(char c) { ConPutChar(c); ConNewLine(); }
void ConPutSpaces(uint32_t n) { while (n--) ConPutChar(' '); }
void ConPrintf(const char*, ...) {}
void ConNewLine() { ConPut("\r\n", 2); }
void ConFlush() {}
void ConBackUp(uint32_t) {}
void ConSetPaging(bool) {}
void ConPutPaged(const char* t, uint32_t n) { ConPut(t, n); }
void ConPutSealed(const SealedText&) {}
void ConPutSealedLine(const SealedText&) {}
void ConPrintfSealed(const SealedText&, ...) {}
void ErrPut(const char* t) { uint32_t a; OsWrite(2, t, strlen(t), &a); }
void ErrPutLine(const char* t) { ErrPut(t); ErrPut("\r\n"); }
void ErrPrintf(const char*, ...) {}
void UnsealText(uint8_t*, uint32_t, SealPass, SealPass, SealPass) {}
void RunHeader(const char* name) { ConPutString(name); }
static const uint8_t kEmpty[1] = {0};
const SealedText kSealBanner{kEmpty, 1}, kSealHeaderJoin{kEmpty, 1}, kSealPagePrompt{kEmpty, 1},
    kSealTestLabel{kEmpty, 1}, kSealLabelSuffix{kEmpty, 1}, kSealTestPassed{kEmpty, 1},
    kSealNotOverwritten{kEmpty, 1}, kSealCommentIntro{kEmpty, 1}, kSealConsoleNotice{kEmpty, 1},
    kSealAvMark{kEmpty, 1}, kSealWildcardName{kEmpty, 1}, kSealAvHeading{kEmpty, 1},
    kSealPressKey{kEmpty, 1}, kSealDiskPrompt{kEmpty, 1}, kSealPassword{kEmpty, 1};
void ShowBanner() {}
