// The generated code page 950 table held against ICU's windows-950-2000.
#include <cli/cp950.h>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// Compares the code page 950 table with ICU one code and one character at a time, in both
// directions. A test opens one converter, asks it through icuDecode or icuEncode, and turns the
// answer into the table's convention, where 0 means no double-byte mapping. The stop callbacks
// make ICU report an unmapped input as an error instead of writing a substitute, and the helpers
// pass that on as nullopt. The converter serves a whole loop, so both helpers reset it first.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

std::unique_ptr<UConverter, ConverterCloser> openConverter() {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open("windows-950-2000", &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return std::unique_ptr<UConverter, ConverterCloser>(c);
}

std::optional<std::u16string> icuDecode(UConverter* c, const std::string& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    char16_t buffer[8];
    ucnv_reset(c);
    int32_t n = ucnv_toUChars(c, buffer, 8, bytes.data(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::u16string(buffer, std::size_t(n));
}

std::optional<std::string> icuEncode(UConverter* c, char16_t unit) {
    UErrorCode status = U_ZERO_ERROR;
    char buffer[8];
    ucnv_reset(c);
    int32_t n = ucnv_fromUChars(c, buffer, 8, &unit, 1, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::string(buffer, std::size_t(n));
}

TEST(cp950_icu_test, every_double_byte_code_decodes_as_ICU_decodes_it) {
    auto c = openConverter();
    int characters = 0;
    for (int lead = 0; lead < 0x100; ++lead) {
        for (int trail = 0; trail < 0x100; ++trail) {
            auto code = std::uint16_t(lead << 8 | trail);
            std::string pair{char(lead), char(trail)};
            auto icu = icuDecode(c.get(), pair);
            // ICU decodes a pair to one character, or reports it unmapped or
            // illegal (or, with a single-byte lead, to two characters).
            char16_t expected = icu && icu->size() == 1 && lead >= 0x81 ? (*icu)[0] : 0;
            EXPECT_EQ(expected, cli::cp950::Decode(code)) << std::hex << "code " << code;
            if (expected) ++characters;
        }
    }
    // The count comes from ICU's answers alone, so a converter that decoded nothing can't agree
    // with an empty table and pass.
    EXPECT_EQ(19720, characters);
}

TEST(cp950_icu_test, every_BMP_character_encodes_as_ICU_encodes_it) {
    auto c = openConverter();
    // The counter is wider than 16 bits: a char16_t would wrap from 0xFFFF to 0 and the loop would
    // never end.
    for (char32_t u = 0; u < 0x10000; ++u) {
        // Surrogates are halves of a UTF-16 pair, not characters, so there is nothing to encode.
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        auto icu = icuEncode(c.get(), char16_t(u));
        // The casts to uint8_t keep a signed char from spreading its sign bit over the lead: bytes
        // A4 40 give 0xA440. A one-byte answer, as for ASCII, counts as 0.
        std::uint16_t expected = icu && icu->size() == 2 ? std::uint16_t(std::uint8_t((*icu)[0]) << 8 | std::uint8_t((*icu)[1])) : 0;
        EXPECT_EQ(expected, cli::cp950::Encode(char16_t(u))) << std::hex << "U+" << std::uint32_t(u);
    }
}

}  // namespace
