// The scoring tables swept cell by cell: which pairs each decoding has, as
// the code pages say; which GB pairs are GB2312, as ICU's gb2312 says; and
// costs that order the characters as their frequencies do.
#include <codepage/codepage.h>
#include <codepage/cp950.h>
#include <detect/costs.h>
#include <gtest/gtest.h>

#include "../icu_reference.h"

using namespace detect::detail;

namespace {

TEST(costs_test, every_pair_is_valid_where_the_code_pages_have_it) {
    const CostTables& t = costTables();
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            Cell c = t.pair[CostTables::index(lead, trail)];
            bool gb = codepage::IsDoubleByte(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            bool big5 = codepage::cp950::Decode(std::uint16_t(lead << 8 | trail)) != 0;
            EXPECT_EQ(gb, !(c & cell::kGbInvalid)) << std::hex << lead << trail;
            EXPECT_EQ(big5, !(c & cell::kBig5Invalid)) << std::hex << lead << trail;
            if (gb) {
                EXPECT_GE(gbCostS(c), 1u);
                EXPECT_LE(gbCostS(c), kMaxCost);
                EXPECT_GE(gbCostT(c), 1u);
                EXPECT_LE(gbCostT(c), kMaxCost);
            }
            if (big5) {
                EXPECT_GE(big5Cost(c), 1u);
                EXPECT_LE(big5Cost(c), kMaxCost);
            }
        }
    }
}

TEST(costs_test, gb2312_is_what_icu_calls_gb2312) {
    auto gb2312 = icu_reference::openConverter("gb2312");
    const CostTables& t = costTables();
    int inGB2312 = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            Cell c = t.pair[CostTables::index(lead, trail)];
            if (c & cell::kGbInvalid) continue;
            // GB2312 is its grid, lead 0xA1-0xF7 and trail 0xA1-0xFE, less
            // what ICU decodes to private use there (and ICU's converter has
            // IBM additions past the grid).
            bool grid = lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1;
            auto icu = icu_reference::decode(gb2312.get(), std::string{char(lead), char(trail)});
            bool expected = grid && icu && icu->size() == 1 && ((*icu)[0] < 0xE000 || (*icu)[0] > 0xF8FF);
            EXPECT_EQ(expected, !(c & cell::kOutsideGB2312)) << std::hex << lead << trail;
            inGB2312 += expected;
        }
    }
    EXPECT_EQ(7445, inGB2312);
}

unsigned gbCostOf(std::u16string_view c) {
    std::string b = codepage::ToAnsi(c);
    return gbCostS(
        costTables().pair[CostTables::index(static_cast<unsigned char>(b[0]), static_cast<unsigned char>(b[1]))]);
}

unsigned big5CostOf(char16_t c) {
    std::uint16_t code = codepage::cp950::Encode(c);
    return big5Cost(costTables().pair[CostTables::index(code >> 8, code & 0xFF)]);
}

TEST(costs_test, common_characters_cost_less_than_rare_ones) {
    // Seen often, seen never, first level, second level, beyond, private use.
    EXPECT_LT(gbCostOf(u"的"), gbCostOf(u"蛾"));
    EXPECT_LT(gbCostOf(u"蛾"), gbCostOf(u"蜮"));
    EXPECT_LT(gbCostOf(u"蜮"), gbCostOf(u"镕"));
    EXPECT_LT(gbCostOf(u"镕"), gbCostOf(u"\uE000"));
    EXPECT_LT(big5CostOf(u'的'), big5CostOf(u'蛾'));
    EXPECT_LT(big5CostOf(u'蛾'), big5CostOf(u'蜮'));
    EXPECT_LT(big5CostOf(u'蜮'), big5CostOf(u'\uE000'));
    // Punctuation is common in both.
    EXPECT_LT(gbCostOf(u"，"), gbCostOf(u"蛾"));
    EXPECT_LT(big5CostOf(u'，'), big5CostOf(u'蛾'));
}

}  // namespace
