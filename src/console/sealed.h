// console/sealed.h: the program's sealed texts, by role. Lengths are fixed
// where the layout of the console lines depends on them.
#pragma once

#include <cstdint>

// A fixed text stored scrambled; restored just before it is shown.
struct SealedText {
    const uint8_t* bytes;
    uint32_t length;  // stored length, text plus its NUL, at most 1536
};

extern const SealedText kSealBanner;          // format: version, system, date
extern const SealedText kSealHeaderJoin;      // between "Extracting" and the name
extern const SealedText kSealPagePrompt;      // comment page-break prompt
extern const SealedText kSealTestLabel;       // 13 characters
extern const SealedText kSealLabelSuffix;     // 6 characters
extern const SealedText kSealTestPassed;      // 6 characters
extern const SealedText kSealNotOverwritten;  // 28 characters
extern const SealedText kSealCommentIntro;    // 7 characters
extern const SealedText kSealConsoleNotice;   // 16 characters
extern const SealedText kSealAvMark;          // 8 characters
extern const SealedText kSealWildcardName;    // 34 characters
extern const SealedText kSealAvHeading;       // 34 characters
extern const SealedText kSealPressKey;        // last-disk prompt
extern const SealedText kSealDiskPrompt;      // format with a disk number
extern const SealedText kSealPassword;        // password prompt
