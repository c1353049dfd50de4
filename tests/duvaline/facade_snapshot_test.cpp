// The tables are the module's as they were at the library's first use, on
// every road: a program that changes GBOrder and BIG5Order afterwards (or
// loads other tables) converts with the first ones still, in UTF-8 and in
// the legacy pair alike, by phrase and by character. Each case makes its
// converter only after the change, so no road was built before it.
#include <convert/basBIG2GB.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "facade_support.h"

namespace {

using namespace facade_test_support;

Options with(Direction direction, std::optional<Encoding> from = {}, std::optional<Encoding> to = {},
             bool byCharacter = false, Missing missing = Missing::Default) {
    return {direction, from, to, byCharacter, missing};
}

TEST(facade_snapshot_test, tables_changed_after_the_first_use_change_no_road) {
    // The first use, on the UTF-8 road.
    ASSERT_EQ("國", duvaline::ToTraditional("国").text);
    // Every entry without counterpart from now on.
    std::fill(std::begin(basBIG2GB::GBOrder), std::end(basBIG2GB::GBOrder), std::int16_t(0x2020));
    std::fill(std::begin(basBIG2GB::BIG5Order), std::end(basBIG2GB::BIG5Order), std::int16_t(0x2020));
    ASSERT_EQ("  ", basBIG2GB::GB2BIGBytes("\xB9\xFA")) << "the module itself follows the change";

    const std::string gb = "\xB9\xFA", big5 = "\xB0\xEA", simplified = "国", traditional = "國";
    struct Case {
        const char* name;
        Options options;
        std::string input, expected;
    };
    const Case cases[] = {
        {"legacy pair by phrase", with(Direction::ToTraditional), gb, big5},
        {"legacy pair by character", {Direction::ToTraditional, {}, {}, true}, gb, big5},
        {"legacy pair with the mark", {Direction::ToTraditional, {}, {}, true, Missing::Mark}, gb, big5},
        {"legacy pair back", with(Direction::ToSimplified), big5, gb},
        {"legacy pair back by character", {Direction::ToSimplified, {}, {}, true}, big5, gb},
        {"GB2312 to UTF-8", with(Direction::ToTraditional, Encoding::Gb2312, Encoding::Utf8), gb, traditional},
        {"GBK to Big5", with(Direction::ToTraditional, Encoding::Gbk, Encoding::Big5, true), gb, big5},
        {"UTF-8 to Big5", with(Direction::ToTraditional, Encoding::Utf8, Encoding::Big5), simplified, big5},
        {"UTF-8 by character", with(Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8, true), simplified,
         traditional},
        {"Big5 to UTF-8", with(Direction::ToSimplified, Encoding::Big5, Encoding::Utf8, true), big5, simplified},
        {"UTF-8 to GB2312", with(Direction::ToSimplified, Encoding::Utf8, Encoding::Gb2312), traditional, gb},
    };
    for (const Case& c : cases) {
        const duvaline::Result r = duvaline::Convert(c.input, c.options);
        EXPECT_TRUE(r.status) << c.name;
        EXPECT_EQ(c.expected, r.text) << c.name;
        EXPECT_FALSE(r.losses.any()) << c.name;
    }
    // Loaded again from the resources, then changed: still the first.
    basBIG2GB::InitDATA();
    basBIG2GB::GBOrder[94 * (0xB9 - 0xA1) + (0xFA - 0xA1)] = std::int16_t(0xA440);
    EXPECT_EQ(big5, duvaline::Convert(gb, {Direction::ToTraditional, {}, {}, true}).text);
    EXPECT_EQ(traditional,
              duvaline::Convert(gb, with(Direction::ToTraditional, Encoding::Gb2312, Encoding::Utf8)).text);
}

}  // namespace
