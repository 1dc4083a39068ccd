// Terminal and keys: the standard handles, single keys read from a terminal
// in raw mode (cursor and function keys as two codes), and the terminal's
// settings put back after every read.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/posix_internal.h"

namespace {

// The terminal on standard input is one for the process, and a signal
// handler that ends the process during a key read puts its settings back:
// the settings found before the read, and whether they were changed, are
// kept here for it. The flag is read by that handler, hence sig_atomic_t.
struct termios gSavedTerm;
volatile sig_atomic_t gTermChanged = 0;
bool gAtExitDone = false;

void RestoreAtExit() { posix::RestoreTerminalSettings(); }

// Reads one byte from standard input, waiting at most waitMs when waitMs >= 0.
// Answers the byte, -1 at end of input or on error, -2 when the wait ran out.
int ReadByte(int waitMs) {
    if (waitMs >= 0) {
        struct pollfd p = {0, POLLIN, 0};
        int r;
        do r = poll(&p, 1, waitMs); while (r < 0 && errno == EINTR);
        if (r == 0) return -2;
    }
    unsigned char c;
    ssize_t n;
    do n = read(0, &c, 1); while (n < 0 && errno == EINTR);
    return n == 1 ? c : -1;
}

// Scan codes of the cursor and function keys, by the final byte of
// "ESC [ x" / "ESC O x" sequences.
int ScanOfLetter(int c) {
    switch (c) {
        case 'A': return 72;   // up
        case 'B': return 80;   // down
        case 'C': return 77;   // right
        case 'D': return 75;   // left
        case 'H': return 71;   // home
        case 'F': return 79;   // end
        case 'P': return 59;   // F1
        case 'Q': return 60;   // F2
        case 'R': return 61;   // F3
        case 'S': return 62;   // F4
        default: return 0;
    }
}

// Scan codes of "ESC [ n ~" sequences.
int ScanOfNumber(int n) {
    switch (n) {
        case 1: case 7: return 71;  // home
        case 2: return 82;          // insert
        case 3: return 83;          // delete
        case 4: case 8: return 79;  // end
        case 5: return 73;          // page up
        case 6: return 81;          // page down
        case 11: return 59;         // F1..F5
        case 12: return 60;
        case 13: return 61;
        case 14: return 62;
        case 15: return 63;
        case 17: return 64;         // F6..F10
        case 18: return 65;
        case 19: return 66;
        case 20: return 67;
        case 21: return 68;
        case 23: return 133;        // F11, F12
        case 24: return 134;
        default: return 0;
    }
}

// How long an Esc may wait for the rest of a key sequence.
constexpr int kEscWaitMs = 100;

// The scan code of the rest of an escape sequence whose "ESC [" or "ESC O"
// has been read, 0 for a sequence that is no key; -1 when the input ended or
// the wait ran out after c2 (the caller then has a lone Esc).
int ScanOfSequence() {
    int c2 = ReadByte(kEscWaitMs);
    if (c2 < 0) return -1;
    if (c2 < '0' || c2 > '9') return ScanOfLetter(c2);
    // ESC [ digits [; modifiers] ~ ; anything else is dropped.
    int number = c2 - '0';
    int c3;
    bool modifiers = false;
    while ((c3 = ReadByte(kEscWaitMs)) >= 0) {
        if (c3 >= '0' && c3 <= '9') {
            if (!modifiers && number < 1000) number = number * 10 + (c3 - '0');
        } else if (c3 == ';') {
            modifiers = true;
        } else {
            break;
        }
    }
    if (c3 == '~') return ScanOfNumber(number);
    if (c3 >= 0) return ScanOfLetter(c3);  // ESC [ 1 ; 5 A and the like
    return 0;
}

// One key from a terminal already in raw mode.
int ReadTerminalKey(posix::PendingKey& pending) {
    for (;;) {
        int c = pending.pushed >= 0 ? pending.pushed : ReadByte(-1);
        pending.pushed = -1;
        if (c < 0) return 3;  // end of input or error: as Ctrl-C
        if (c == 127) return 8;
        // Enter arrives as CR (ICRNL is off); a line feed is Ctrl-J, a key
        // of its own.
        if (c != 27) return c;

        int c1 = ReadByte(kEscWaitMs);
        if (c1 == -2 || c1 == -1) return 27;  // a lone Esc
        if (c1 != '[' && c1 != 'O') {         // Esc, then the next key
            pending.pushed = c1;
            return 27;
        }
        const int scan = ScanOfSequence();
        if (scan < 0) return 27;
        if (scan != 0) {
            pending.scan = scan;
            return 224;
        }
        // An unknown sequence is no key: read the next one.
    }
}

}  // namespace

namespace posix {

void RestoreTerminalSettings() {
    if (!gTermChanged) return;
    tcsetattr(0, TCSANOW, &gSavedTerm);
    gTermChanged = 0;
}

}  // namespace posix

uint32_t Platform::StdHandle(uint32_t kind) { return kind <= 2 ? kind : 2; }

uint32_t Platform::IsTerminal(uint32_t handle) { return isatty(int(handle)) == 1 ? 1 : 0; }

uint32_t Platform::ConsoleSize(uint32_t* columns, uint32_t* lines) {
    *columns = 80;
    *lines = 23;
    return 0;
}

int Platform::ReadKey() {
    if (pendingKey_.scan >= 0) {
        int scan = pendingKey_.scan;
        pendingKey_.scan = -1;
        return scan;
    }
    if (!isatty(0)) {
        int c = ReadByte(-1);
        if (c < 0) return 3;  // end of input: as Ctrl-C, so a run never spins
        return c == '\n' ? 13 : c;
    }
    struct termios raw;
    if (tcgetattr(0, &gSavedTerm) != 0) return 3;
    raw = gSavedTerm;
    // No echo, no line editing, no signal keys (Ctrl-C arrives as 3), CR as is.
    raw.c_lflag &= tcflag_t(~(ECHO | ICANON | ISIG | IEXTEN));
    raw.c_iflag &= tcflag_t(~(ICRNL | INLCR | IGNCR | IXON));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (!gAtExitDone) {
        std::atexit(RestoreAtExit);
        posix::CatchEndingSignals();
        gAtExitDone = true;
    }
    // Marked before the change, so a signal that comes between the two
    // still finds the settings to restore.
    gTermChanged = 1;
    if (tcsetattr(0, TCSANOW, &raw) != 0) gTermChanged = 0;
    int key = ReadTerminalKey(pendingKey_);
    Platform::RestoreTerminal();
    return key;
}

uint32_t Platform::DrainKeyboard() {
    // Only typed-ahead keys on a terminal are dropped; scripted input stays.
    // What is left of a key already read goes too: the scan code of a cursor
    // or function key (F7's would read as 'A' at the next question) and a
    // byte read after an Esc.
    pendingKey_ = posix::PendingKey();
    if (isatty(0)) tcflush(0, TCIFLUSH);
    return 0;
}

void Platform::RestoreTerminal() { posix::RestoreTerminalSettings(); }
