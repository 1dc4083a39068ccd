// console/messages.cc: the numbered reports, their layouts on standard error,
// the warning pause and the exit status.

#include "console/messages.h"

#include <cstddef>

#include "console/console.h"
#include "platform/platform.h"

namespace {

// Room for a name in its shown form: a report is formatted in 512 bytes.
constexpr uint32_t kShownArea = 512;

struct Text {
    int number;
    const char* text;
};

// Error texts; numbers that are not listed have no text.
constexpr Text kErrors[] = {
    {2, "Ambiguous option or command specified - "},
    {3, "Ambiguous sub-option specified - "},
    {4, "Unknown or illegal option - "},
    {5, "Unknown or illegal sub-option - "},
    {6, "No .ZIP file specified"},
    {9, "No file(s) found"},
    {11, "Disk full, file: "},
    {12, "Can't find .ZIP file: "},
    {13, "Can't open .ZIP file: "},
    {16, "Can't open for write access, file: "},
    {18, "Can't open list file: "},
    {19, "Aborted file extract"},
    {24, "Device not ready: "},
    {100, "Insufficient memory - To create input work buffer"},
    {101, ""},
    {103, ""},
    {105, "Insufficient memory - To extract files from .ZIP"},
    {108, "Insufficient memory - For Authenticity Verification"},
    {255, "User pressed control-c or control-break"},
};

constexpr Text kArchiveErrors[] = {
    {150, "Error Reading .ZIP file "},
    {151, "File too small for valid .ZIP data "},
    {152, "No CE signature found "},
    {153, "Premature end of .ZIP "},
    {154, "Local header corrupt or not found "},
    {155, "Too many files in "},
};

constexpr Text kWarnings[] = {
    {1, "can't create: "},
    {2, "illegal path or drive specified: "},
    {3, "requires VORDEX version "},
    {4, "file fails CRC check "},
    {5, "Unexpected size in .ZIP file "},
    {7, "file: "},
    {10, "Deflated file has bad table"},
    {11, "Deflated file has bad compression block type"},
    {12, "Unexpected end of compressed data"},
    {13, "Skipping encrypted file: "},
    {18, "Unknown compression method for file: "},
    {20, "Incorrect password for file: "},
    {22, "Authenticity Verification Failed!"},
    {23, "Authenticity Verification Failed!"},
    {26, "directory: "},
    {27, "Insufficient memory for extended attributes"},
};

template <size_t N>
const char* Find(const Text (&table)[N], int number) {
    for (const Text& t : table) {
        if (t.number == number) return t.text;
    }
    return "";
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void ShowError(int number, const char* text) {
    ConFlush();
    char shown[kShownArea];

    if (number == kErrCtrlC) ErrPutLine("");
    ErrPutLine("\r\n");
    ErrPrintf("VORDEX: (E%d) ", number);
    if (number == kErrCtrlC) {
        ErrPutLine(Find(kErrors, number));
    } else if (number < 100) {
        ErrPut(Find(kErrors, number));
        text = OrEmpty(text);
        ErrPutLine(static_cast<unsigned char>(text[0]) > 127 ? "Unprintable option"
                                                              : ErrShownName(text, shown, sizeof shown));
    } else {
        ErrPutLine(Find(kErrors, number));
    }
}

void FatalError(int number, const char* text) {
    if (number == kErrEsc) ConEndQuietly();  // the user's Esc: a quiet end
    ShowError(number, text);
    Os().Exit(number);
}

void ArchiveError(int number, const char* text) {
    ConFlush();
    ErrPutLine("\r\n");
    // Ends with a bare line feed.
    char shown[kShownArea];
    ErrPrintf("VORDEX: (Z%d) %s %s\n", number, Find(kArchiveErrors, number),
              ErrShownName(OrEmpty(text), shown, sizeof shown));
    Os().Exit(number + 149);
}

void Reports::Warning(int number, const char* text, bool endLine) {
    ConFlush();
    // A warning's text holds a name; the overwrite questions come composed,
    // with their line break, and their name already in its shown form.
    char shown[kShownArea];
    const bool question = number == kWarnOverwriteFile || number == kWarnOverwriteDir;
    if (!question) text = ErrShownName(OrEmpty(text), shown, sizeof shown);
    ErrPrintf("VORDEX: (W%d) Warning! %s%s", number, Find(kWarnings, number), OrEmpty(text));
    if (endLine) ConNewLine();
    // The overwrite question (7) is answered by the next key: no pause there.
    if (pause_ && number != kWarnOverwriteFile) {
        ConPrintf("\nPause - Press Space to continue, <C> to cancel pause or Esc to abort");
        ConFlush();
        int key;
        do {
            key = keys_ != nullptr ? keys_->GetKey() : kKeyEsc;
        } while (key != ' ' && key != kKeyEsc && key != 'c' && key != 'C');
        if (key == kKeyEsc) ConEndQuietly();
        if (key != ' ') pause_ = false;
    }
    status_ = 1;
}
