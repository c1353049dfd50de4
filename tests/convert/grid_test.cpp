// The pair grids of convert/grid.h against plain statements of them: the
// codes of each grid walked row by row, the block reader against a walk byte
// by byte, the range masks against a loop, the fill and mark codes against
// the code pages.
#include <codepage/codepage.h>
#include <codepage/cp950.h>
#include <convert/basBIG2GB.h>
#include <convert/grid.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace basBIG2GB;

namespace {

// The table index of every code, -1 for none, written as the grid is
// described: row after row of leads, each row its trails in order.
struct Reference {
    std::vector<int> gb = std::vector<int>(65536, -1), big5 = std::vector<int>(65536, -1);
    int gbCount = 0, big5Count = 0;
    Reference() {
        for (unsigned lead = 0xA1; lead <= 0xF7; ++lead)
            for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) gb[lead << 8 | trail] = gbCount++;
        for (unsigned lead = 0xA1; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0x7E; ++trail) big5[lead << 8 | trail] = big5Count++;
            for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) big5[lead << 8 | trail] = big5Count++;
        }
    }
};

const Reference& reference() {
    static const Reference r;
    return r;
}

// The pairs that a walk byte by byte takes in b[0, 64), as the block reader
// reports them, and where the walk leaves the block.
template <class Grid>
grid::Block walk(const unsigned char* b) {
    grid::Block block{0, 0};
    int i = 0;
    while (i < grid::Block::size) {
        std::int32_t pos = 0;
        if (Grid::take(b[i], b[i + 1], pos)) {
            block.taken |= std::uint64_t(1) << i;
            i += 2;
        } else {
            ++i;
        }
    }
    block.length = i;
    return block;
}

// Random blocks of mostly high bytes, with low trails, GB2312 leads past
// 0xF7 and other bytes mixed in at rates that vary by block.
std::vector<unsigned char> randomBytes(std::mt19937& rng, std::size_t n) {
    std::vector<unsigned char> b(n);
    const unsigned highShare = rng() % 16, pastGb = rng() % 8;
    for (auto& x : b) {
        const unsigned r = rng() % 16;
        if (r < highShare)
            x = static_cast<unsigned char>(rng() % 8 < pastGb ? 0xA1 + rng() % 0x57 : 0xA1 + rng() % 0x5E);
        else if (r % 2)
            x = static_cast<unsigned char>(0x40 + rng() % 0x3F);
        else
            x = static_cast<unsigned char>(rng());
    }
    return b;
}

}  // namespace

TEST(grid_test, every_code_has_the_index_of_a_walk_of_the_rows) {
    const Reference& ref = reference();
    EXPECT_EQ(kGBCount, ref.gbCount);
    EXPECT_EQ(kBIG5Count, ref.big5Count);
    EXPECT_EQ(grid::kGbCount, ref.gbCount);
    EXPECT_EQ(grid::kBig5Count, ref.big5Count);
    for (unsigned code = 0; code < 65536; ++code) {
        const unsigned lead = code >> 8, trail = code & 0xFF;
        ASSERT_EQ(ref.gb[code], grid::gbIndex(code)) << std::hex << code;
        ASSERT_EQ(ref.big5[code], grid::big5Index(code)) << std::hex << code;
        ASSERT_EQ(ref.gb[code] >= 0, grid::isGbPair(code)) << std::hex << code;
        ASSERT_EQ(ref.big5[code] >= 0, grid::isBig5Pair(lead, trail)) << std::hex << code;
        std::int32_t pos = -1;
        ASSERT_EQ(ref.gb[code] >= 0, grid::Gb::take(std::uint8_t(lead), std::uint8_t(trail), pos)) << std::hex << code;
        if (ref.gb[code] >= 0) {
            ASSERT_EQ(ref.gb[code], pos) << std::hex << code;
        }
        ASSERT_EQ(ref.big5[code] >= 0, grid::Big5::take(std::uint8_t(lead), std::uint8_t(trail), pos))
            << std::hex << code;
        if (ref.big5[code] >= 0) {
            ASSERT_EQ(ref.big5[code], pos) << std::hex << code;
        }
    }
}

TEST(grid_test, forEachPair_visits_every_code_once_in_table_order) {
    const Reference& ref = reference();
    auto visit = [](auto g, const std::vector<int>& expected, int count) {
        using Grid = decltype(g);
        int next = 0;
        grid::forEachPair<Grid>([&](unsigned lead, unsigned trail, std::int32_t pos) {
            EXPECT_EQ(next, pos) << std::hex << lead << " " << trail;
            EXPECT_EQ(expected[lead << 8 | trail], pos) << std::hex << lead << " " << trail;
            next = pos + 1;
        });
        EXPECT_EQ(count, next);
    };
    visit(grid::Gb{}, ref.gb, ref.gbCount);
    visit(grid::Big5{}, ref.big5, ref.big5Count);
}

TEST(grid_test, block_reader_takes_the_pairs_of_a_byte_walk) {
    // Where it reads a block, exactly the walk's pairs and end; it declines
    // only GB2312 blocks with a lead past 0xF7.
    std::mt19937 rng(18);
    for (int round = 0; round < 20000; ++round) {
        const std::vector<unsigned char> b = randomBytes(rng, grid::Block::size + 1);
        auto check = [&](auto g) {
            using Grid = decltype(g);
            grid::Block block{};
            const grid::Block expected = walk<Grid>(b.data());
            if (!grid::readBlock<Grid>(b.data(), block)) {
                bool pastGb = false;
                for (int k = 0; k < grid::Block::size; ++k) pastGb |= b[k] >= 0xF8 && b[k] <= 0xFE;
                ASSERT_TRUE(!Grid::lowTrails && pastGb) << "declined, round " << round;
                return;
            }
            ASSERT_EQ(expected.taken, block.taken) << (Grid::lowTrails ? "Big5" : "GB") << " round " << round;
            ASSERT_EQ(expected.length, block.length) << (Grid::lowTrails ? "Big5" : "GB") << " round " << round;
        };
        check(grid::Gb{});
        check(grid::Big5{});
    }
}

TEST(grid_test, block_positions_are_the_indexes_of_the_pairs) {
    std::mt19937 rng(157);
    const Reference& ref = reference();
    for (int round = 0; round < 2000; ++round) {
        const std::vector<unsigned char> b = randomBytes(rng, grid::Block::size + 1);
        alignas(16) std::uint16_t gb[grid::Block::size], big5[grid::Block::size];
        grid::blockPositions<grid::Gb>(b.data(), gb);
        grid::blockPositions<grid::Big5>(b.data(), big5);
        for (int p = 0; p < grid::Block::size; ++p) {
            const unsigned code = unsigned(b[p]) << 8 | b[p + 1];
            if (ref.gb[code] >= 0) {
                ASSERT_EQ(ref.gb[code], gb[p]) << std::hex << code;
            }
            if (ref.big5[code] >= 0) {
                ASSERT_EQ(ref.big5[code], big5[p]) << std::hex << code;
            }
        }
    }
}

TEST(grid_test, range_masks_match_a_plain_loop) {
    // The block reader's one step that differs between instruction sets
    // (SSE2, NEON, plain C++), against the plain statement of it.
    std::mt19937 rng(16);
    const std::pair<int, int> ranges[] = {{0xA1, 0xFE}, {0x40, 0x7E}, {0xA1, 0xF7}, {0x81, 0xFE}, {0x00, 0x3F},
                                          {0x7F, 0x7F}, {0xFF, 0xFF}, {0x00, 0xFE}, {0x80, 0xFF}};
    for (int round = 0; round < 2000; ++round) {
        unsigned char b[64];
        for (auto& x : b) x = static_cast<unsigned char>(round < 256 ? (round + &x - b) % 256 : rng());
        for (auto [lo, hi] : ranges) {
            std::uint64_t expected = 0;
            for (int k = 0; k < 64; ++k) expected |= std::uint64_t(b[k] >= lo && b[k] <= hi) << k;
            ASSERT_EQ(expected, grid::rangeMask64(b, std::uint8_t(lo), std::uint8_t(hi)))
                << std::hex << "range " << lo << "-" << hi << " round " << round;
        }
    }
}

TEST(grid_test, fill_and_mark_codes_are_what_the_code_pages_say) {
    EXPECT_EQ(u"  ", codepage::AnsiChr(grid::kFill));
    EXPECT_EQ(u'\u25A1', codepage::Decode(grid::kGbMark));
    EXPECT_EQ(u'\u25A1', codepage::cp950::Decode(grid::kBig5Mark));
    EXPECT_TRUE(grid::isGbPair(grid::kGbMark));
    EXPECT_TRUE(grid::isBig5Pair(grid::kBig5Mark));
    EXPECT_EQ(grid::kGbMark, grid::Gb::mark);
    EXPECT_EQ(grid::kBig5Mark, grid::Big5::mark);
}
