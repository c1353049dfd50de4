// The generated code page table held against ICU's windows-936-2000.
#include <codepage/codepage.h>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>

#include "../icu_reference.h"

namespace {

using icu_reference::decode;
using icu_reference::encode;

icu_reference::Converter openConverter() { return icu_reference::openConverter("windows-936-2000"); }

}  // namespace

// A byte is decoded alone first, then as the lead of each trail that IsDoubleByte accepts, so one
// pass covers both forms of a code.
TEST(codepage_icu_test, every_code_decodes_as_ICU_decodes_it) {
    auto c = openConverter();
    int doubles = 0;
    for (int lead = 0; lead < 0x100; ++lead) {
        std::string single(1, char(lead));
        if (auto expected = decode(c.get(), single)) {
            EXPECT_EQ(*expected, codepage::FromAnsi(single)) << "byte " << std::hex << lead;
        } else {
            // Only lead bytes lack a single-byte meaning; they get their reserved unit.
            EXPECT_TRUE(lead >= 0x81 && lead <= 0xFE) << "byte " << std::hex << lead;
            EXPECT_EQ(std::u16string(1, char16_t(0xDC00 + lead)), codepage::FromAnsi(single));
        }
        for (int trail = 0; trail < 0x100; ++trail) {
            if (!codepage::IsDoubleByte(std::uint8_t(lead), std::uint8_t(trail))) continue;
            std::string pair{char(lead), char(trail)};
            auto expected = decode(c.get(), pair);
            // Stops the test here when ICU has no mapping, because the next lines dereference the
            // optional.
            ASSERT_TRUE(expected) << "ICU lacks " << std::hex << lead << trail;
            ASSERT_EQ(1u, expected->size());
            ASSERT_EQ(*expected, codepage::FromAnsi(pair)) << "code " << std::hex << lead << trail;
            ++doubles;
        }
    }
    // Leads 0x81-0xFE with trails 0x40-0xFE less 0x7F make 126 * 190 = 23940 pairs. Without this
    // count, an IsDoubleByte that refused valid pairs would merely have them skipped above.
    EXPECT_EQ(23940, doubles);
}

TEST(codepage_icu_test, every_unit_encodes_to_ICU_round_trip_bytes_or_question_mark) {
    auto c = openConverter();
    for (int u = 0; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;  // our reserved units; tested in codepage_test
        char16_t unit = char16_t(u);
        std::string expected = "?";
        if (auto bytes = encode(c.get(), unit)) {
            auto back = decode(c.get(), *bytes);
            // ICU may encode a unit to bytes that decode to a different one. Such one-way mappings
            // don't count: the expected result stays a question mark unless the bytes lead back to
            // the same unit.
            if (back && *back == std::u16string(1, unit)) expected = *bytes;
        }
        ASSERT_EQ(expected, codepage::ToAnsi(std::u16string_view(&unit, 1))) << "U+" << std::hex << u;
    }
}
