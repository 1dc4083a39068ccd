// console/input.h: every question the program asks goes through a keyboard
// input object; the run owns one and hands it to whoever asks.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/path.h"

class Reports;

class Input : public KeySource {
public:
    int GetKey() override { return 0; }
    virtual int AskOverwriteFile(const char*) { return 0; }
    virtual int AskOverwriteDirectory(const char*) { return 0; }
    virtual uint32_t GetLine(const char*, char*, uint32_t) { return 0; }
    virtual int AskKey() { return 0; }
    virtual int AskKeyFormatted(int) { return 0; }
    virtual void GetPassword(char*, uint32_t) {}
};

// The keyboard. The overwrite questions are reported as warnings 7 and 26.
class CharModeInput : public Input {
public:
    explicit CharModeInput(Reports& reports) : reports_(reports) {}
    int GetKey() override;
    int AskOverwriteFile(const char* name) override;
    int AskOverwriteDirectory(const char* name) override;
    uint32_t GetLine(const char* prompt, char* area, uint32_t size) override;
    int AskKey() override;
    int AskKeyFormatted(int number) override;
    void GetPassword(char* area, uint32_t size) override;
    void GetMaskedText(char* area, uint32_t size);

private:
    Reports& reports_;
    char question_[2 * kPathSize + 72];  // a name in its shown form and the question
};

// The masked line entry behind CharModeInput::GetMaskedText, reading its keys
// from any keyboard object. Reads keys from keys.GetKey() into area (size
// bytes, at most size - 1 kept, always terminated unless size is 0), echoing
// '*' for each. Enter, the code 0 and the key that would take the last byte
// end the entry without being stored; Backspace erases the last character on
// the screen and in the area; Esc wipes the area and ends the program quietly
// (error 0). Answers the key that ended the entry.
int ReadMaskedKeys(Input& keys, char* area, uint32_t size);
