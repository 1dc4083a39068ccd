// Placeholder stubs; replaced by the keyboard module.
#include "console/input.h"

Input* gInput = nullptr;
int CharModeInput::GetKey() { return 3; }
int CharModeInput::AskOverwriteFile(const char*) { return 27; }
int CharModeInput::AskOverwriteDirectory(const char*) { return 27; }
uint32_t CharModeInput::GetLine(const char*, char* a, uint32_t) { a[0] = 0; return 0; }
int CharModeInput::AskKey() { return 27; }
int CharModeInput::AskKeyFormatted(int) { return 27; }
void CharModeInput::GetPassword(char* a, uint32_t) { a[0] = 0; }
int CharModeInput::GetEchoedLine(char* a, uint32_t) { a[0] = 0; return 13; }
int CharModeInput::AskYesNo(const char*) { return 0; }
void CharModeInput::GetMaskedText(char* a, uint32_t) { a[0] = 0; }
