// console/input.h: every question the program asks goes through one keyboard
// input object, reached through gInput.
#pragma once

#include <cstdint>

constexpr int kKeyCtrlC = 3;
constexpr int kKeyBackspace = 8;
constexpr int kKeyEnter = 13;
constexpr int kKeyEsc = 27;

class Input {
public:
    virtual ~Input() = default;
    virtual int GetKey() { return 0; }
    virtual int AskOverwriteFile(const char*) { return 0; }
    virtual int AskOverwriteDirectory(const char*) { return 0; }
    virtual uint32_t GetLine(const char*, char*, uint32_t) { return 0; }
    virtual int ReservedA(int, int, int, int, int) { return 0; }
    virtual int AskKey() { return 0; }
    virtual int AskKeyFormatted(int) { return 0; }
    virtual void GetPassword(char*, uint32_t) {}
    virtual int GetEchoedLine(char*, uint32_t) { return 0; }
    virtual int AskYesNo(const char*) { return 0; }
    virtual int ReservedB(int, int) { return 0; }
};

class CharModeInput : public Input {
public:
    int GetKey() override;
    int AskOverwriteFile(const char* name) override;
    int AskOverwriteDirectory(const char* name) override;
    uint32_t GetLine(const char* prompt, char* area, uint32_t size) override;
    int AskKey() override;
    int AskKeyFormatted(int number) override;
    void GetPassword(char* area, uint32_t size) override;
    int GetEchoedLine(char* area, uint32_t size) override;
    int AskYesNo(const char* question) override;
    void GetMaskedText(char* area, uint32_t size);

private:
    char question_[2 * 260 + 72];  // a name in its shown form and the question
};

extern Input* gInput;
