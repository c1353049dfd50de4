// The shipped code tables held against each other: GBOrder against
// BIG5Order, every entry with a counterpart followed there and back.
#include <codepage/codepage.h>
#include <codepage/cp950.h>
#include <convert/basBIG2GB.h>
#include <convert/grid.h>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../test_bytes.h"

using namespace basBIG2GB;

namespace {

// One side of the pair of tables: its grid's codes and entries, and the
// other side's index of an entry.
struct Side {
    const char* name;
    const std::int16_t* table;
    std::vector<unsigned> codes;  // the grid's code at each index
    int (*otherIndex)(unsigned code);
    char16_t (*decode)(std::uint16_t code);
    std::map<std::uint16_t, int> sources;  // how many of this side's codes give each entry
};

template <class Grid>
Side side(const char* name, const std::int16_t* table, int (*otherIndex)(unsigned), char16_t (*decode)(std::uint16_t)) {
    Side s{name, table, {}, otherIndex, decode, {}};
    grid::forEachPair<Grid>([&](unsigned lead, unsigned trail, std::int32_t) { s.codes.push_back(lead << 8 | trail); });
    for (std::size_t i = 0; i < s.codes.size(); ++i)
        if (std::uint16_t(table[i]) != grid::kFill) ++s.sources[std::uint16_t(table[i])];
    return s;
}

char16_t decodeBig5(std::uint16_t code) { return codepage::cp950::Decode(code); }

}  // namespace

TEST(tables_test, every_pair_that_does_not_round_trip_is_a_many_to_one_or_one_way) {
    // A code c of one side with entry e (not the fill code) goes there and
    // back when the other side's entry for e is c again. Where it isn't, one
    // of the two mappings has to be many-to-one (several codes give e, or
    // several give the entry that e goes back to), or e goes back to no
    // counterpart at all (one way only, listed below). Anything else, or an
    // entry outside the other grid, is a fault in the tables.
    InitDATA();
    ASSERT_TRUE(DataReady);
    Side gb = side<grid::Gb>("GB2312", GBOrder, grid::big5Index, codepage::Decode);
    Side big5 = side<grid::Big5>("Big5", BIG5Order, grid::gbIndex, decodeBig5);
    ASSERT_EQ(std::size_t(kGBCount), gb.codes.size());
    ASSERT_EQ(std::size_t(kBIG5Count), big5.codes.size());
    for (auto [from, to] : {std::pair{&gb, &big5}, std::pair{&big5, &gb}}) {
        int manyToOne = 0;
        std::ostringstream oneWay, faults;
        for (std::size_t i = 0; i < from->codes.size(); ++i) {
            const unsigned c = from->codes[i];
            const auto e = std::uint16_t(from->table[i]);
            if (e == grid::kFill) continue;
            std::ostringstream pair;
            pair << std::hex << std::uppercase << c << " " << utf8(from->decode(std::uint16_t(c))) << " -> " << e << " "
                 << utf8(to->decode(e));
            const int back = from->otherIndex(e);
            if (back < 0) {
                faults << "  " << pair.str() << ": no code of the other grid\n";
                continue;
            }
            const auto returned = std::uint16_t(to->table[back]);
            if (returned == c) continue;
            if (returned == grid::kFill) {
                oneWay << "  " << pair.str() << " -> none\n";
            } else if (from->sources[e] > 1 || to->sources[returned] > 1) {
                ++manyToOne;
            } else {
                faults << "  " << pair.str() << " -> " << std::hex << std::uppercase << returned << " "
                       << utf8(from->decode(returned)) << ", and nothing else gives either entry\n";
            }
        }
        std::cout << from->name << " to " << to->name << ": " << manyToOne
                  << " codes come back to another code through a many-to-one mapping; these have no way back:\n"
                  << oneWay.str();
        EXPECT_EQ("", faults.str()) << from->name << " to " << to->name;
    }
}
