// The generated code page 950 table held against ICU's windows-950-2000.
#include <codepage/cp950.h>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>
#include <optional>
#include <string>

#include "../icu_reference.h"

namespace {

using icu_reference::decode;
using icu_reference::encode;

icu_reference::Converter openConverter() { return icu_reference::openConverter("windows-950-2000"); }

TEST(cp950_icu_test, every_double_byte_code_decodes_as_ICU_decodes_it) {
    auto c = openConverter();
    int characters = 0;
    for (int lead = 0; lead < 0x100; ++lead) {
        for (int trail = 0; trail < 0x100; ++trail) {
            auto code = std::uint16_t(lead << 8 | trail);
            std::string pair{char(lead), char(trail)};
            auto icu = decode(c.get(), pair);
            // ICU decodes a pair to one character, or reports it unmapped or
            // illegal (or, with a single-byte lead, to two characters).
            char16_t expected = icu && icu->size() == 1 && lead >= 0x81 ? (*icu)[0] : 0;
            EXPECT_EQ(expected, codepage::cp950::Decode(code)) << std::hex << "code " << code;
            if (expected) ++characters;
        }
    }
    EXPECT_EQ(19720, characters);
}

TEST(cp950_icu_test, every_BMP_character_encodes_as_ICU_encodes_it) {
    auto c = openConverter();
    for (char32_t u = 0; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        auto icu = encode(c.get(), char16_t(u));
        std::uint16_t expected =
            icu && icu->size() == 2 ? std::uint16_t(std::uint8_t((*icu)[0]) << 8 | std::uint8_t((*icu)[1])) : 0;
        EXPECT_EQ(expected, codepage::cp950::Encode(char16_t(u))) << std::hex << "U+" << std::uint32_t(u);
    }
}

}  // namespace
