// driver/screens.cc: the banner, the help, the archive header.

#include "driver/screens.h"

#include "console/console.h"
#include "console/messages.h"
#include "console/sealed.h"
#include "options/options.h"
#include "platform/platform.h"

// The sealed banner is a format filled with the version, the system and the date, in that order.
void ShowBanner() { ConPrintfSealed(kSealBanner, "Version 2.50", "OS/2", "5-1-1997"); }

void ShowHelp(const ZipOptions& settings) {
    // Paging is forced on for the help whatever the MORE setting, with its line count.
    ConSetPaging(true, settings.moreLines);
    ConPutString(kHelpText);
}

void ShowArchiveHeader(const ZipOptions& settings, const char* archiveName) {
    // A mask is reported only when some bit is cleared, and never when testing.
    if (settings.runMode != kModeTest && settings.mask != 0xFFFFFFFFu) {
        char attributes[64];
        ConPutString("\x04 Masking file attributes: ");
        ConPutString(AttributeText(settings.mask, attributes));
        ConNewLine();
    }
    if (!settings.extendedAttributes) {
        ConPutString("\x04 Excluding Extended Attributes");
        ConNewLine();
    }
    if (settings.password) {
        ConPutString("\x04 Decrypting Encrypted files");
        ConNewLine();
    }
    ConNewLine();
    // No line end follows the name: the caller ends the line.
    ConPutString(settings.runMode == kModeTest ? "Testing" : "Extracting");
    ConPutSealed(kSealHeaderJoin);
    ConPutName(archiveName != nullptr ? archiveName : "");
}

void ShowMakerText(const char* code, const char* maker, uint32_t makerLength, const char* further,
                   uint32_t furtherLength) {
    ConNewLine();
    ConPutSealed(kSealAvHeading);
    ConPutString(code);
    ConNewLine();
    ConPutText(maker, makerLength);
    ConNewLine();
    // The further text is optional; a zero length puts nothing, not even a line end.
    if (furtherLength != 0) ConPutText(further, furtherLength);
}

void FatalErrorWithHelp(const ZipOptions& settings, int number, const char* text) {
    // The report comes before the help, and the exit status is the error's number.
    ShowError(number, text);
    ShowHelp(settings);
    Os().Exit(number);
}
