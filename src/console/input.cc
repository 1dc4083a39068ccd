// console/input.cc: the keyboard object and the prompts. Keys are read one
// at a time without echo; every read first flushes the console (so the prompt
// is on the screen) and drops keys typed ahead (so the answer is a key pressed
// after the question was shown).

#include "console/input.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/messages.h"
#include "console/sealed.h"
#include "platform/platform.h"

namespace {

// The first code of a function or cursor key. The platform delivers such keys
// as 224 and a scan code; 0 is the other first code a keyboard may give.
constexpr int kKeyExtended = 224;

bool IsExtendedFirst(int key) { return key == 0 || key == kKeyExtended; }

// Whether key is Esc, one of the accepted characters, or the first code of a
// function or cursor key (the code then answered is 0). A scan code that
// follows 224 is never taken for a letter: F7 would otherwise read as 'A'.
bool AcceptOverwriteKey(int key, const char* accepted) {
    if (key == kKeyEsc || IsExtendedFirst(key)) return true;
    return key > 0 && key < 256 && std::strchr(accepted, key) != nullptr;
}

}  // namespace

// A removed character is wiped from the area at once.
int ReadMaskedKeys(Input& in, char* area, uint32_t size) {
    if (size == 0) {
        Os().DrainKeyboard();
        return kKeyEnter;
    }
    uint32_t room = size;
    uint32_t stored = 0;
    int key;
    for (;;) {
        key = in.GetKey();
        if (key == kKeyEsc) {
            std::memset(area, 0, size);
            FatalError(kErrEsc, "");
        }
        --room;
        if (room == 0 || key == kKeyEnter || key == 0) break;
        if (key == kKeyBackspace) {
            if (stored != 0) {
                ConBackUp(1);
                ConPutChar(' ');
                ConBackUp(1);
                area[--stored] = 0;
                room += 2;  // the character's room comes back
            } else {
                room += 1;  // nothing to erase: the key takes no room
            }
            continue;
        }
        ConPutChar('*');
        area[stored++] = static_cast<char>(key);
    }
    area[stored] = 0;
    Os().DrainKeyboard();
    return key;
}

namespace {

int AskOverwrite(CharModeInput& in, Reports& reports, char* question, size_t size,
                 const char* format, const char* name, int warning, const char* accepted) {
    // The name as standard error shows it; the question is reported as it is.
    char shown[2 * kPathSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(question, size, format,
                  ErrShownName(name != nullptr ? name : "", shown, sizeof shown));
#pragma GCC diagnostic pop
    reports.Warning(warning, question, false);
    int key;
    do {
        key = in.GetKey();
    } while (!AcceptOverwriteKey(key, accepted));
    Os().DrainKeyboard();
    return IsExtendedFirst(key) ? 0 : key;
}

}  // namespace

int CharModeInput::GetKey() {
    ConFlush();
    Os().DrainKeyboard();
    int key = Os().ReadKey();
    if (key == kKeyCtrlC) FatalError(kErrCtrlC, "");
    return key;
}

int CharModeInput::AskOverwriteFile(const char* name) {
    return AskOverwrite(*this, reports_, question_, sizeof question_,
                        "%s already exists.\n\rOverwrite (<Y>es/<N>o/<A>ll/ne<V>er/<R>ename/<Esc>)? ",
                        name, kWarnOverwriteFile, "YyNnAaVvRr");
}

int CharModeInput::AskOverwriteDirectory(const char* name) {
    return AskOverwrite(*this, reports_, question_, sizeof question_,
                        "%s already exists. \n\rOverwrite (<Y>es/<N>o/<A>ll/ne<V>er/<Esc>)? ",
                        name, kWarnOverwriteDir, "YyNnAaVv");
}

// On the console the system edits and echoes the typed line. It is read one
// byte at a time up to its line end, so a line is taken whole and nothing
// after it (the answers to later questions, when they come from a file or a
// pipe) is consumed. What does not fit the area is read and dropped.
uint32_t CharModeInput::GetLine(const char* prompt, char* area, uint32_t size) {
    ConPutString(prompt);
    ConFlush();
    Os().DrainKeyboard();
    if (size == 0) return 0;
    const uint32_t handle = Os().StdHandle(0);
    uint32_t length = 0;
    bool any = false;
    for (;;) {
        char c;
        uint32_t got = 0;
        if (Os().Read(handle, &c, 1, &got) != 0) break;  // failure: what came so far
        if (got != 1) {
            // End of input before anything was typed is answered as Ctrl-C,
            // as at every other prompt: a run never waits on a closed input.
            if (!any) FatalError(kErrCtrlC, "");
            break;
        }
        any = true;
        if (length < size - 1) area[length++] = c;
        if (c == '\n') break;
    }
    area[length] = 0;
    while (length != 0 && (area[length - 1] == '\r' || area[length - 1] == '\n')) {
        area[--length] = 0;
    }
    return length;
}

int CharModeInput::AskKey() {
    ConNewLine();
    ConPutSealed(kSealPressKey);
    int key = GetKey();
    ConNewLine();
    Os().DrainKeyboard();
    return key;
}

int CharModeInput::AskKeyFormatted(int number) {
    ConNewLine();
    ConPrintfSealed(kSealDiskPrompt, number);
    int key = GetKey();
    ConNewLine();
    Os().DrainKeyboard();
    return key;
}

void CharModeInput::GetPassword(char* area, uint32_t size) {
    ConPutSealed(kSealPassword);
    GetMaskedText(area, size);
    ConNewLine();
    ConNewLine();
}

void CharModeInput::GetMaskedText(char* area, uint32_t size) { ReadMaskedKeys(*this, area, size); }
