// driver/run.cc: the driver's answers to the archive reader.

#include "driver/run.h"

#include "driver/screens.h"

bool RunReporter::NeedDisk(int number) {
    // Asks through the run's keyboard: the last disk gets a plain prompt, any other one formatted
    // with its number; only Esc refuses.
    const int key = number == kLastDisk ? keys_.AskKey() : keys_.AskKeyFormatted(number);
    return key != kKeyEsc;
}

void RunReporter::MakerText(const char* code, const char* maker, uint32_t makerLength,
                            const char* further, uint32_t furtherLength) {
    ShowMakerText(code, maker, makerLength, further, furtherLength);
}
