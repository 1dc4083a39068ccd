// console/sealed.cc: the program's sealed texts. Each is sealed by the
// compiler from its literal (seal::Seal is consteval), so only the scrambled
// bytes are in the program file; ConPutSealed and ConPrintfSealed restore a
// copy just before it is shown.

#include "console/sealed.h"

#include "console/seal_scheme.h"

namespace {

// Stored length: the text and its NUL.
template <size_t N>
constexpr uint32_t Stored(const std::array<uint8_t, N>&) {
    return static_cast<uint32_t>(N);
}

// The banner format: product, version, system, date. 148 characters and NUL.
constexpr auto kBanner = seal::Seal(
    "VORSFX self-extracting archive, %s for %s, dated %s\n"
    "A program of the VORDEX family of archiving tools.\n"
    "To list all its options, run it with -Help.\n\n");
static_assert(Stored(kBanner) == 149);

constexpr auto kHeaderJoin = seal::Seal(" archive ");
// Shown between pages of the archive comment; erased by 50 spaces afterwards,
// so it must stay within 50 characters.
constexpr auto kPagePrompt = seal::Seal("Press Space for more, Esc to stop");
static_assert(Stored(kPagePrompt) - 1 <= 50);

// Progress-line texts: their lengths fix the layout of the entry lines.
constexpr auto kTestLabel = seal::Seal("Testing file ");
static_assert(Stored(kTestLabel) - 1 == 13);
constexpr auto kLabelSuffix = seal::Seal(" file ");
static_assert(Stored(kLabelSuffix) - 1 == 6);
constexpr auto kTestPassed = seal::Seal(" -> OK");
static_assert(Stored(kTestPassed) - 1 == 6);
constexpr auto kNotOverwritten = seal::Seal("Existing file not replaced: ");
static_assert(Stored(kNotOverwritten) - 1 == 28);
// Ends the header line and leaves an empty line before the comment.
constexpr auto kCommentIntro = seal::Seal("\n\r\n\r>> ");
static_assert(Stored(kCommentIntro) - 1 == 7);
constexpr auto kConsoleNotice = seal::Seal("(contents below)");
static_assert(Stored(kConsoleNotice) - 1 == 16);
constexpr auto kAvMark = seal::Seal("(AV OK) ");
static_assert(Stored(kAvMark) - 1 == 8);
constexpr auto kWildcardName = seal::Seal("Wildcards are not allowed in names");
static_assert(Stored(kWildcardName) - 1 == 34);
constexpr auto kAvHeading = seal::Seal("Authenticity verified, sender ID: ");
static_assert(Stored(kAvHeading) - 1 == 34);

// Keyboard prompts.
constexpr auto kPressKey =
    seal::Seal("Insert the LAST disk of the archive and press a key (Esc to stop) ");
constexpr auto kDiskPrompt =
    seal::Seal("Insert disk %d of the archive and press a key (Esc to stop) ");
constexpr auto kPassword = seal::Seal("Password: ");

// Every prompt stays on one 80-column line.
static_assert(Stored(kPressKey) - 1 < 80 && Stored(kDiskPrompt) - 1 + 8 < 80);

}  // namespace

const SealedText kSealBanner{kBanner.data(), Stored(kBanner)};
const SealedText kSealHeaderJoin{kHeaderJoin.data(), Stored(kHeaderJoin)};
const SealedText kSealPagePrompt{kPagePrompt.data(), Stored(kPagePrompt)};
const SealedText kSealTestLabel{kTestLabel.data(), Stored(kTestLabel)};
const SealedText kSealLabelSuffix{kLabelSuffix.data(), Stored(kLabelSuffix)};
const SealedText kSealTestPassed{kTestPassed.data(), Stored(kTestPassed)};
const SealedText kSealNotOverwritten{kNotOverwritten.data(), Stored(kNotOverwritten)};
const SealedText kSealCommentIntro{kCommentIntro.data(), Stored(kCommentIntro)};
const SealedText kSealConsoleNotice{kConsoleNotice.data(), Stored(kConsoleNotice)};
const SealedText kSealAvMark{kAvMark.data(), Stored(kAvMark)};
const SealedText kSealWildcardName{kWildcardName.data(), Stored(kWildcardName)};
const SealedText kSealAvHeading{kAvHeading.data(), Stored(kAvHeading)};
const SealedText kSealPressKey{kPressKey.data(), Stored(kPressKey)};
const SealedText kSealDiskPrompt{kDiskPrompt.data(), Stored(kDiskPrompt)};
const SealedText kSealPassword{kPassword.data(), Stored(kPassword)};

