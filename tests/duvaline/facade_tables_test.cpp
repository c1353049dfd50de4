// The facade in a program that embeds code tables of its own: they win over
// the library's built-in ones. Tables with a few entries of every kind (all
// others 0x2020) show what the UTF-8 conversion by character does with each.
#include <convert/grid.h>
#include <gtest/gtest.h>
#include <resources/resources.h>

#include <cstdint>
#include <string>
#include <vector>

#include "facade_support.h"

namespace {

using namespace facade_test_support;
namespace grid = basBIG2GB::grid;

std::vector<unsigned char> littleEndian(const std::vector<std::uint16_t>& entries) {
    std::vector<unsigned char> bytes;
    for (std::uint16_t e : entries) {
        bytes.push_back(static_cast<unsigned char>(e & 0xFF));
        bytes.push_back(static_cast<unsigned char>(e >> 8));
    }
    return bytes;
}

std::vector<unsigned char> gbTable() {
    std::vector<std::uint16_t> t(grid::kGbCount, grid::kFill);
    auto at = [&](unsigned lead, unsigned trail) -> std::uint16_t& { return t[grid::gbIndex(lead << 8 | trail)]; };
    at(0xB9, 0xFA) = 0xB0EA;  // 国 -> 國
    at(0xBC, 0xD2) = 0xAE61;  // 家 -> 家
    at(0xA1, 0xA4) = 0xA145;  // · (two UTF-8 bytes) -> ‧ (three)
    at(0xD6, 0xD0) = 0x8080;  // 中 -> no code page 950 character
    at(0xC8, 0xCB) = 0x0041;  // 人 -> a single-byte code
    return littleEndian(t);
}

std::vector<unsigned char> big5Table() {
    std::vector<std::uint16_t> t(grid::kBig5Count, grid::kFill);
    auto at = [&](unsigned lead, unsigned trail) -> std::uint16_t& { return t[grid::big5Index(lead << 8 | trail)]; };
    at(0xB0, 0xEA) = 0xB9FA;  // 國 -> 国
    at(0xAE, 0x61) = 0xBCD2;  // 家 -> 家
    at(0xA1, 0x45) = 0xA1A4;  // ‧ -> ·
    return littleEndian(t);
}

// Registered during static initialisation, before the library's first use.
const std::vector<unsigned char> gbBytes = gbTable(), big5Bytes = big5Table();
const resources::Registration gbRegistration("INS", 101, gbBytes);
const resources::Registration big5Registration("INS", 102, big5Bytes);

TEST(facade_tables_test, the_programs_own_tables_are_the_ones_used) {
    struct Case {
        const char* name;
        Direction direction;
        std::string input, expected;
    };
    const Case cases[] = {
        {"traditional form", Direction::ToTraditional, "国家", "國家"},
        {"two bytes become three", Direction::ToTraditional, "a·b", "a‧b"},
        {"entry that is no character", Direction::ToTraditional, "中", "中"},
        {"single-byte entry", Direction::ToTraditional, "人", "人"},
        {"entry 0x2020", Direction::ToTraditional, "一", "一"},
        {"outside both sets", Direction::ToTraditional, "é😀ｱ\n", "é😀ｱ\n"},
        {"already traditional", Direction::ToTraditional, "國", "國"},
        {"back to simplified", Direction::ToSimplified, "國家‧", "国家·"},
        {"Big5 entry 0x2020", Direction::ToSimplified, "中", "中"},
        {"GB2312 character that isn't Big5", Direction::ToSimplified, "国", "国"},
    };
    for (const Case& c : cases) {
        const Options o{c.direction, Encoding::Utf8, Encoding::Utf8, true, Missing::Keep};
        EXPECT_EQ(c.expected, duvaline::Convert(c.input, o).text) << c.name;
    }
}

TEST(facade_tables_test, an_entry_of_the_target_set_is_written_as_it_stands_in_its_encoding) {
    // Into Big5 the module's byte form writes every entry's bytes; from
    // UTF-8 the facade does the same.
    const Options o{Direction::ToTraditional, Encoding::Utf8, Encoding::Big5, true, Missing::Spaces};
    EXPECT_EQ(
        "\xB0\xEA\x80\x80"
        "A  ",
        duvaline::Convert("国中人一", o).text);
}

}  // namespace
