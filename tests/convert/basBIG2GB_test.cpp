#include <codepage/codepage.h>
#include <convert/basBIG2GB.h>
#include <convert/by_scan.h>
#include <convert/pair.h>
#include <gtest/gtest.h>
#include <resources/resources.h>

#include <latch>
#include <random>
#include <thread>
#include <vector>

#include "../test_bytes.h"

using namespace basBIG2GB;
using codepage::FromAnsi;
using codepage::ToAnsi;

namespace {

// Entries not listed stay 0x2020, two spaces. Each code is stored low byte first: {2345, 0xB0EA}
// puts 0xEA at byte 4690 and 0xB0 at 4691.
std::vector<unsigned char> tableBytes(std::size_t entries, std::initializer_list<std::pair<int, int>> set) {
    std::vector<unsigned char> bytes(2 * entries, 0x20);
    for (auto [index, code] : set) {
        bytes[2 * index] = static_cast<unsigned char>(code & 0xFF);
        bytes[2 * index + 1] = static_cast<unsigned char>(code >> 8);
    }
    return bytes;
}

// Small tables of 0x2020 with the entries of the examples: GB B9FA <-> Big5
// B0EA, GB B0A1 -> Big5 B0DA, Big5 A440 -> GB D2BB, and one 0 entry each.
struct FixtureTables {
    std::vector<unsigned char> gb = tableBytes(kGBCount, {{2345, 0xB0EA}, {1410, 0xB0DA}, {0, 0}});
    std::vector<unsigned char> big5 = tableBytes(kBIG5Count, {{2491, 0xB9FA}, {471, 0xD2BB}, {1, 0}});
    resources::Registration gbRes{"INS", 101, gb};
    resources::Registration big5Res{"INS", 102, big5};
    FixtureTables() { InitDATA(); }
};

// Zeroes both tables so that an entry found nonzero after InitDATA was written by that call and
// not by an earlier one.
void clearTables() {
    std::fill(std::begin(GBOrder), std::end(GBOrder), 0);
    std::fill(std::begin(BIG5Order), std::end(BIG5Order), 0);
}

// Random entries, so that every kind of unit (one byte, two characters, one
// character, NUL) comes out of the tables.
void randomEntries(std::mt19937& rng) {
    for (auto& e : GBOrder) e = std::int16_t(rng() % 3 ? rng() : rng() % 0x100);
    for (auto& e : BIG5Order) e = std::int16_t(rng() % 3 ? rng() : rng() % 0x100);
}

// The conversion written the plain way: one AnsiChr per unit, appended.
template <bool gb>
std::u16string reference(std::u16string_view text) {
    std::string b = ToAnsi(text);
    std::u16string out;
    for (std::size_t i = 0; i < b.size();) {
        std::uint8_t pair[2] = {std::uint8_t(b[i]), 0};
        if (i + 1 < b.size()) {
            pair[1] = std::uint8_t(b[i + 1]);
            // The position is computed before the pair is known to be valid and may be negative or
            // past the table; it serves as an index only after the check below.
            int pos = gb ? detail::GBPos(pair) : detail::BIG5Pos(pair);
            bool test = gb ? detail::IsGBCode(pair) : detail::IsBIG5Code(pair);
            // Both conditions are needed. A440 has GB position 185 but no GB trail, while FF40
            // passes IsBIG5Code yet has position 157 * 94 = 14758, one past the last entry.
            if (test && pos >= 0 && pos <= (gb ? 8177 : 14757)) {
                out += codepage::AnsiChr(gb ? GBOrder[pos] : BIG5Order[pos]);
                i += 2;
                continue;
            }
        }
        // Copies one byte and moves on by one, so the byte after a rejected lead can itself lead:
        // A0 B9 FA copies A0, then converts B9FA.
        out += codepage::AnsiChr(pair[0]);
        ++i;
    }
    return out;
}

std::u16string randomText(std::mt19937& rng) {
    // Short texts, and texts long enough to cross the scanner's 64-byte
    // blocks; clean text (ASCII and characters of the GB2312 or Big5 grid,
    // with or without Big5 trails 0x40-0x7E), or anything at all.
    std::u16string t(rng() % (rng() % 4 ? 40 : 300), u'\0');
    const int kind = rng() % 3;  // 0: anything, 1: clean, 2: clean with no Big5 trail
    const bool clean = kind != 0;
    // With kind 1, one draw in four is a low trail. For the other kinds rng() % (1 << 30) is zero
    // about once in a billion draws, which practically rules low trails out.
    const int lowTrails = kind == 1 ? 4 : 1 << 30;
    for (auto& c : t) {
        switch (rng() % (clean ? 3 : 6)) {
            case 0: c = char16_t(rng() % 0x80); break;
            case 1:
            case 2: {  // a character of the GB2312 grid, or with a low Big5 trail
                int trail = rng() % lowTrails ? 0xA1 + rng() % 0x5E : 0x40 + rng() % 0x3F;
                c = FromAnsi(bytesOf({int(0xA1 + rng() % 0x57), trail}))[0];
                break;
            }
            case 3: c = char16_t(rng() % 0x10000); break;        // anything, surrogates included
            case 4: c = char16_t(0xDC81 + rng() % 0x7E); break;  // reserved units of lone bytes
            // Trails run 0x40-0xFE and include 0x7F, which is no trail: 81 7F decodes to U+DC81
            // and U+007F, and [0] keeps just the lone lead.
            default: c = FromAnsi(bytesOf({int(0x81 + rng() % 0x7E), int(0x40 + rng() % 0xBF)}))[0];
        }
    }
    return t;
}

}  // namespace

TEST(basBIG2GB_test, positions) {
    struct Case {
        int lead, trail, gb, big5;
    } cases[] = {
        {0xA1, 0xA1, 0, 63},
        {0xA1, 0xA2, 1, 64},
        {0xB0, 0xA1, 1410, 2418},
        {0xB9, 0xFA, 2345, 3920},
        {0xF7, 0xFE, 8177, 13658},
        {0xA4, 0x40, 94 * 3 + 64 - 161, 471},
        {0xA1, 0x40, 64 - 161, 0},
        {0xFF, 0xFE, 94 * 94 + 93, 14914},
        {0x00, 0x00, -94 * 161 - 161, 0},
        {0xB0, 0xEA, 1483, 2491},
        {0xA1, 0x80, 94 * 0 + 128 - 161, 0},
    };
    // Neither position is bounded by its table: A140 gives GB position 64 - 161 = -97, and FFFE
    // gives Big5 position 157 * 94 + 63 + 93 = 14914. Big5 position 0 is ambiguous too, since it
    // stands for A140 but also comes back for A180, whose trail is in neither range.
    for (const auto& c : cases) {
        std::uint8_t pair[2] = {std::uint8_t(c.lead), std::uint8_t(c.trail)};
        EXPECT_EQ(c.gb, detail::GBPos(pair)) << std::hex << c.lead << " " << c.trail;
        EXPECT_EQ(c.big5, detail::BIG5Pos(pair)) << std::hex << c.lead << " " << c.trail;
    }
}

TEST(basBIG2GB_test, pair_tests_at_their_edges) {
    struct Case {
        int lead, trail;
        bool gb, big5;
    } cases[] = {
        {0xA1, 0xA1, true, true},   {0xF7, 0xFE, true, true},   {0xF8, 0xA1, false, true}, {0xA0, 0xA1, false, false},
        {0xA1, 0xA0, false, false}, {0xA1, 0xFF, false, false}, {0xA1, 0x40, false, true}, {0xA1, 0x7E, false, true},
        {0xA1, 0x7F, false, false}, {0xA1, 0x3F, false, false}, {0xFF, 0x40, false, true}, {0xFE, 0xFE, false, true},
    };
    // GB takes leads A1-F7 with trails A1-FE. Big5 also takes trails 40-7E and leads up to FF,
    // although FF lies past its table's last lead, FE.
    for (const auto& c : cases) {
        std::uint8_t pair[2] = {std::uint8_t(c.lead), std::uint8_t(c.trail)};
        EXPECT_EQ(c.gb, detail::IsGBCode(pair)) << std::hex << c.lead << " " << c.trail;
        EXPECT_EQ(c.big5, detail::IsBIG5Code(pair)) << std::hex << c.lead << " " << c.trail;
    }
}

TEST(basBIG2GB_test, InitDATA_outcomes) {
    const std::vector<unsigned char> entries = {0xDA, 0xB0, 0x05, 0xA4, 0x20, 0x20};
    struct Case {
        const char* name;
        std::vector<unsigned char> gb, big5;
        bool gbPresent, big5Present, ready;
        std::int16_t gb0, big5Last;  // GBOrder[0] and BIG5Order[14757] afterwards
    } cases[] = {
        {"short even resources load", entries, entries, true, true, true, std::int16_t(0xB0DA), 0},
        {"empty resources load", {}, {}, true, true, true, 0, 0},
        {"exact sizes load", tableBytes(kGBCount, {{0, 0xA140}}), tableBytes(kBIG5Count, {{14757, 0xA1A1}}), true, true,
         true, std::int16_t(0xA140), std::int16_t(0xA1A1)},
        {"odd GB resource fails after its whole entries",
         {0xDA, 0xB0, 0x05},
         entries,
         true,
         true,
         false,
         std::int16_t(0xB0DA),
         0},
        {"odd Big5 resource fails", entries, {0x01}, true, true, false, std::int16_t(0xB0DA), 0},
        {"one entry too many fails", tableBytes(kGBCount + 1, {{0, 0x1234}}), entries, true, true, false, 0x1234, 0},
        {"too many Big5 entries fail after filling the table", entries, tableBytes(kBIG5Count + 1, {{14757, 0x4321}}),
         true, true, false, std::int16_t(0xB0DA), 0x4321},
        {"missing GB resource", {}, entries, false, true, false, 0, 0},
        {"missing Big5 resource decodes nothing", entries, {}, true, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        clearTables();
        std::optional<resources::Registration> gb, big5;
        if (c.gbPresent) gb.emplace("INS", 101, c.gb);
        if (c.big5Present) big5.emplace("INS", 102, c.big5);
        InitDATA();
        EXPECT_EQ(c.ready, DataReady) << c.name;
        EXPECT_EQ(c.gb0, GBOrder[0]) << c.name;
        EXPECT_EQ(c.big5Last, BIG5Order[14757]) << c.name;
    }
    // Entries decode to their exact 16-bit pattern.
    clearTables();
    resources::Registration gb{"INS", 101, entries}, big5{"INS", 102, entries};
    InitDATA();
    EXPECT_EQ(std::int16_t(0xB0DA), GBOrder[0]);
    EXPECT_EQ(std::int16_t(0xA405), GBOrder[1]);
    EXPECT_EQ(0x2020, GBOrder[2]);
    EXPECT_EQ(0, GBOrder[3]);
}

TEST(basBIG2GB_test, conversions) {
    FixtureTables tables;
    ASSERT_TRUE(DataReady);
    const std::u16string guo = FromAnsi(bytesOf({0xB9, 0xFA}));
    const std::u16string guoBig5 = FromAnsi(bytesOf({0xB0, 0xEA}));
    struct Case {
        const char* name;
        std::u16string (*routine)(std::u16string_view);
        std::u16string input, expected;
    } cases[] = {
        {"empty", GB2BIG, u"", u""},
        {"ascii", BIG2GB, u"plain ASCII\r\n", u"plain ASCII\r\n"},
        {"GB character to its Big5 code", GB2BIG, u"a" + guo + u"b", u"a" + guoBig5 + u"b"},
        {"and back", BIG2GB, guoBig5, guo},
        {"unmapped character becomes two spaces", GB2BIG, FromAnsi(bytesOf({0xB0, 0xA2})), u"  "},
        {"zero entry becomes NUL", GB2BIG, FromAnsi(bytesOf({0xA1, 0xA1})), std::u16string(1, u'\0')},
        {"lone lead byte at the end stays alone", GB2BIG, u"x" + FromAnsi(bytesOf({0xB9})),
         u"x" + FromAnsi(bytesOf({0xB9}))},
        {"trail below A1 is never taken by GB2BIG", GB2BIG, FromAnsi(bytesOf({0xB0, 0x40})),
         FromAnsi(bytesOf({0xB0})) + u"@"},
        {"Big5 trail 40 taken by BIG2GB", BIG2GB, FromAnsi(bytesOf({0xA4, 0x40})), FromAnsi(bytesOf({0xD2, 0xBB}))},
        {"lead FF is never taken by BIG2GB", BIG2GB, FromAnsi(bytesOf({0xFF, 0x40})), u"\uF8F5@"},
        {"character outside the Big5 grid splits into two bytes", BIG2GB, FromAnsi(bytesOf({0x81, 0x40})), u"\xDC81@"},
        {"byte after a copied lead leads the next pair", GB2BIG, FromAnsi(bytesOf({0xA0, 0xB9, 0xFA})),
         FromAnsi(bytesOf({0xA0})) + guoBig5},
        {"character the code page lacks is one question mark", GB2BIG, u"\u0E01", u"?"},
    };
    // B0A2 sits at position 1411, which the fixture leaves at 0x2020, so one character becomes two
    // spaces. A1A1 reads the 0 entry, and as a code below 0x100 is one unit, it becomes a single
    // NUL.
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.routine(c.input)) << c.name;
}

TEST(basBIG2GB_test, tables_missing_give_input_back_and_retry_every_call) {
    // An earlier test may have left the flag set, and the tables would then be used without a
    // load.
    DataReady = false;
    const std::u16string text = FromAnsi(bytesOf({0xB9, 0xFA, 'x'}));
    EXPECT_EQ(text, GB2BIG(text));
    EXPECT_EQ(text, BIG2GB(text));
    EXPECT_EQ(ToAnsi(text), GB2BIGBytes(ToAnsi(text)));
    EXPECT_FALSE(DataReady);
    // Once the resources are there, the next call loads them itself.
    FixtureTables tables;
    // The fixture's constructor has already called InitDATA; clearing the flag makes GB2BIG do the
    // load on its own.
    DataReady = false;
    EXPECT_EQ(FromAnsi(bytesOf({0xB0, 0xEA, 'x'})), GB2BIG(text));
    EXPECT_TRUE(DataReady);
}

TEST(basBIG2GB_test, scanner_matches_plain_reference_and_byte_form) {
    FixtureTables tables;
    std::mt19937 rng(2052);
    randomEntries(rng);
    for (int round = 0; round < 3000; ++round) {
        std::u16string t = randomText(rng);
        ASSERT_EQ(reference<true>(t), GB2BIG(t)) << "round " << round;
        ASSERT_EQ(reference<false>(t), BIG2GB(t)) << "round " << round;
        ASSERT_EQ(detail::GB2BIGByScan(t), GB2BIG(t)) << "round " << round;
        ASSERT_EQ(detail::BIG2GBByScan(t), BIG2GB(t)) << "round " << round;
        std::string b = ToAnsi(t);
        ASSERT_EQ(ToAnsi(GB2BIG(t)), GB2BIGBytes(b)) << "round " << round;
        ASSERT_EQ(ToAnsi(BIG2GB(t)), BIG2GBBytes(b)) << "round " << round;
        // The byte form of CheckBIG sees the bytes as decoded text does.
        ASSERT_EQ(CheckBIG(FromAnsi(b)), CheckBIGBytes(b)) << "round " << round;
    }
}

TEST(basBIG2GB_test, large_texts_convert_as_small_ones) {
    // Large inputs look entries up through a table made for the conversion;
    // the result is the plain reference's all the same.
    FixtureTables tables;
    std::mt19937 rng(1 << 16);
    // Every entry two bytes (the byte form then writes pairs' output bytes
    // whole), or a few single-byte ones among them.
    for (bool wide : {true, false}) {
        // Setting bit 8 makes the high byte nonzero, so the entry is a two-byte code: 0x0041
        // becomes 0x0141. When wide is false, about one entry in 40 stays below 0x100.
        for (auto& e : GBOrder) e = std::int16_t(wide || rng() % 40 ? rng() | 0x100 : rng() % 0x100);
        for (auto& e : BIG5Order) e = std::int16_t(wide || rng() % 40 ? rng() | 0x100 : rng() % 0x100);
        std::u16string text;
        while (text.size() < 100000) text += randomText(rng);
        EXPECT_TRUE(reference<true>(text) == GB2BIG(text)) << wide;
        EXPECT_TRUE(reference<false>(text) == BIG2GB(text)) << wide;
        const std::string b = ToAnsi(text);
        EXPECT_EQ(ToAnsi(reference<true>(text)), GB2BIGBytes(b)) << wide;
        EXPECT_EQ(ToAnsi(reference<false>(text)), BIG2GBBytes(b)) << wide;
    }
}

TEST(basBIG2GB_test, chunks_cut_anywhere_give_the_whole_output) {
    FixtureTables tables;
    std::mt19937 rng(950);
    for (auto& e : GBOrder) e = std::int16_t(rng());
    for (auto& e : BIG5Order) e = std::int16_t(rng());
    // Feeds `in` in pieces of `step` bytes, carrying what a chunk leaves over.
    auto stream = [](const std::string& in, std::size_t step, auto&& convert) {
        std::string pending;
        // Running to pos == in.size() gives exactly one call with atEnd set, even for empty input.
        // With 10 bytes and step 5, the call at 5 has 5 + 5 > 10 false, so the final one is at 10
        // with an empty piece; with 7 bytes it is at 5.
        for (std::size_t pos = 0; pos <= in.size(); pos += step) {
            bool atEnd = pos + step > in.size();
            pending += in.substr(pos, step);
            std::size_t used = convert(std::string_view(pending), atEnd);
            EXPECT_LE(pending.size(), used + 1);  // at most one byte waits for the next piece
            pending.erase(0, used);
        }
    };
    for (int round = 0; round < 500; ++round) {
        std::string in = ToAnsi(randomText(rng));
        std::size_t step = 1 + rng() % 5;
        std::string gb, big5;
        bool found = false;
        stream(in, step, [&](std::string_view v, bool atEnd) { return GB2BIGChunk(v, atEnd, gb); });
        stream(in, step, [&](std::string_view v, bool atEnd) { return BIG2GBChunk(v, atEnd, big5); });
        stream(in, step, [&](std::string_view v, bool atEnd) {
            std::size_t used = found ? 0 : CheckBIGChunk(v, atEnd, found);
            return found ? v.size() : used;  // once found, the rest is not looked at
        });
        ASSERT_EQ(GB2BIGBytes(in), gb) << "round " << round;
        ASSERT_EQ(BIG2GBBytes(in), big5) << "round " << round;
        ASSERT_EQ(CheckBIGBytes(in), found) << "round " << round;
    }
}

TEST(basBIG2GB_test, every_unit_converts_as_through_its_bytes) {
    // The host-text routines go from unit to unit without the text's bytes;
    // every unit, among units that give one unit each and followed by units
    // whose first byte could pair with its last, comes out as the byte scan
    // of the text's bytes gives it. Short texts and one long one, which the
    // routines convert by different roads.
    FixtureTables tables;
    std::mt19937 rng(65536);
    randomEntries(rng);
    // Between the units, a GB2312 character (bytes D6 D0) whose entries give
    // one unit each.
    const std::uint8_t zhong[2] = {0xD6, 0xD0};
    GBOrder[detail::GBPos(zhong)] = std::int16_t(0xA4A4);
    BIG5Order[detail::BIG5Pos(zhong)] = std::int16_t(0xD6D0);
    const std::u16string run(20, u'\u4E2D');
    const std::u16string after[] = {
        u"A",
        FromAnsi(bytesOf({0xB0, 0xA1})),  // a GB2312 pair: its lead pairs after a lone lead
        FromAnsi(bytesOf({0xA1, 0x40})),  // lead A1 and a Big5 low trail
        u"\xDCB0",                        // the lone byte B0
        u"\xD83D\xDE00",                  // a surrogate pair
        u"@",                             // a Big5 low trail alone
    };
    std::u16string all;
    for (char32_t c = 0; c < 0x10000; ++c) {
        const std::u16string unit(1, char16_t(c));
        std::u16string t = run;
        for (const auto& a : after) t += unit + a;
        t += unit + run + unit;
        ASSERT_EQ(detail::GB2BIGByScan(t), GB2BIG(t)) << std::hex << "GB2BIG around U+" << unsigned(c);
        ASSERT_EQ(detail::BIG2GBByScan(t), BIG2GB(t)) << std::hex << "BIG2GB around U+" << unsigned(c);
        if (c % 7 == 0) all += t.substr(run.size() - 3);
    }
    // Long stretches where the bytes pair across units, one of them ending
    // in a surrogate pair, for the byte scan in pieces.
    for (std::size_t length : {510, 511, 2000}) {
        all += u"\xDCB0" + std::u16string(length, u'\u4E2D') + u"\xD83D\xDE00" + u"\xDCB1" +
               std::u16string(length, u'\u4E2D') + u"a";
    }
    EXPECT_TRUE(detail::GB2BIGByScan(all) == GB2BIG(all));
    EXPECT_TRUE(detail::BIG2GBByScan(all) == BIG2GB(all));
}

TEST(basBIG2GB_test, conversions_follow_the_tables_as_they_change) {
    // Large inputs look entries up in tables made from the code tables; a
    // change to an entry between calls shows in the next call.
    FixtureTables tables;
    const std::u16string guo = FromAnsi(bytesOf({0xB9, 0xFA}));  // GBOrder[2345]
    const std::u16string chi = FromAnsi(bytesOf({0xA4, 0x40}));  // BIG5Order[471]
    std::u16string gbText, big5Text;
    for (int k = 0; k < 20000; ++k) {
        gbText += guo + u"x";
        big5Text += chi + u"y";
    }
    const std::string gbBytes = ToAnsi(gbText), big5Bytes = ToAnsi(big5Text);
    for (std::int16_t entry :
         {std::int16_t(0xB0EA), std::int16_t(0xA1A1), std::int16_t(0x41), std::int16_t(0x2020), std::int16_t(0xB0EA)}) {
        GBOrder[2345] = entry;
        BIG5Order[471] = entry;
        EXPECT_TRUE(reference<true>(gbText) == GB2BIG(gbText)) << std::hex << entry;
        EXPECT_TRUE(reference<false>(big5Text) == BIG2GB(big5Text)) << std::hex << entry;
        EXPECT_TRUE(ToAnsi(reference<true>(gbText)) == GB2BIGBytes(gbBytes)) << std::hex << entry;
        EXPECT_TRUE(ToAnsi(reference<false>(big5Text)) == BIG2GBBytes(big5Bytes)) << std::hex << entry;
        std::string out;
        GB2BIGChunk(gbBytes, true, out);
        EXPECT_TRUE(GB2BIGBytes(gbBytes) == out) << std::hex << entry;
    }
}

TEST(basBIG2GB_test, short_texts_follow_the_tables_as_they_change) {
    // Short texts go unit by unit through the code tables; one character
    // whose entry changes between calls, at every place of texts of one-unit
    // characters and ASCII, comes out as its entry is now: one unit (a
    // character, a byte, NUL) or two (the fill, a byte and NUL), in the middle
    // or at the end of the runs the routines convert together.
    FixtureTables tables;
    const std::uint8_t zhong[2] = {0xD6, 0xD0};
    GBOrder[detail::GBPos(zhong)] = std::int16_t(0xA4A4);
    BIG5Order[detail::BIG5Pos(zhong)] = std::int16_t(0xD6D0);
    const std::u16string zh = FromAnsi(bytesOf({0xD6, 0xD0}));
    const char16_t guo = FromAnsi(bytesOf({0xB9, 0xFA}))[0];  // GBOrder[2345]
    const char16_t chi = FromAnsi(bytesOf({0xA4, 0x40}))[0];  // BIG5Order[471]
    for (std::size_t length : {1, 7, 8, 9, 16, 23, 100, 101}) {
        std::u16string base;
        for (std::size_t k = 0; k < length; ++k) base += k % 5 == 3 ? u'a' : zh[0];
        for (std::size_t at = 0; at < length; ++at) {
            std::u16string gbText = base, big5Text = base;
            gbText[at] = guo;
            big5Text[at] = chi;
            for (std::int16_t entry : {std::int16_t(0xB0EA), std::int16_t(0x2020), std::int16_t(0x41),
                                       std::int16_t(0x4100), std::int16_t(0), std::int16_t(0xB0EA)}) {
                GBOrder[2345] = entry;
                BIG5Order[471] = entry;
                ASSERT_EQ(reference<true>(gbText), GB2BIG(gbText)) << "length " << length << " at " << at;
                ASSERT_EQ(reference<false>(big5Text), BIG2GB(big5Text)) << "length " << length << " at " << at;
            }
        }
    }
}

TEST(basBIG2GB_test, first_calls_from_several_threads_load_once_and_agree) {
    // Threads that make their first call at the same moment, with the tables
    // not yet loaded, all see them whole: each gets the result of a call made
    // alone. Run under ThreadSanitizer, this also shows the loading is free of
    // data races.
    FixtureTables tables;
    std::u16string text;
    for (int k = 0; k < 3000; ++k) text += FromAnsi(bytesOf({0xB9, 0xFA, 'a', 0xA4, 0x40}));
    const std::string bytes = ToAnsi(text);
    const std::u16string gbExpected = GB2BIG(text), big5Expected = BIG2GB(text);
    const std::string bytesExpected = GB2BIGBytes(bytes), big5BytesExpected = BIG2GBBytes(bytes);
    ASSERT_NE(text, gbExpected);
    constexpr int kThreads = 8;
    for (int round = 0; round < 20; ++round) {
        clearTables();
        DataReady = false;
        std::latch start(kThreads);
        std::vector<int> ok(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                switch (t % 4) {
                    case 0: ok[t] = GB2BIG(text) == gbExpected && BIG2GB(text) == big5Expected; break;
                    case 1:
                        ok[t] = GB2BIGBytes(bytes) == bytesExpected && BIG2GBBytes(bytes) == big5BytesExpected;
                        break;
                    case 2: {
                        const ByteConverter converter(ByteConverter::Direction::GB2BIG);
                        std::string out;
                        converter.convert(bytes, true, out);
                        ok[t] = out == bytesExpected;
                        break;
                    }
                    default: InitDATA(); ok[t] = GB2BIG(text) == gbExpected;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(1, ok[t]) << "round " << round << " thread " << t;
        EXPECT_TRUE(DataReady);
    }
}

TEST(basBIG2GB_test, CheckBIG_looks_at_trail_bytes_only) {
    struct Case {
        const char* name;
        std::u16string text;
        bool expected;
    } cases[] = {
        {"empty", u"", false},
        {"ascii", u"Hello @~", false},
        {"GB2312 text", u"中华人民共和国", false},
        {"Big5 with high trails only", FromAnsi(bytesOf({0xB0, 0xEA, 0xA4, 0xA4})), false},
        {"Big5 A440", u"ab" + FromAnsi(bytesOf({0xA4, 0x40})) + u"cd", true},
        {"Big5 A141 at the very end", u"中" + FromAnsi(bytesOf({0xA1, 0x41})), true},
        {"GBK-only character with trail 40", FromAnsi(bytesOf({0x81, 0x40})), true},
        {"lone lead then @ is two characters", FromAnsi(bytesOf({0xA4})) + u"@", false},
        {"replacement byte never counts", u"\U0001F600\u0E01", false},
    };
    // What counts is a double-byte character with a trail of 0x40-0x7E, whatever its lead: 8140
    // counts though 0x81 is no Big5 lead. ASCII @ has the same byte value but is no trail.
    for (const auto& c : cases) EXPECT_EQ(c.expected, CheckBIG(c.text)) << c.name;
}

TEST(basBIG2GB_test, CheckBIG_byte_form_at_every_offset) {
    // A candidate trail 0x40-0x7E after a high byte, at every place across the
    // 16-byte blocks of the byte form, after runs of pairs of either parity
    // and with or without a byte that settles the pairing before it.
    for (std::string_view unit : {"\xB0\xA1", "a", "\xB0\xA1 "}) {
        // An odd head shifts the pairing of the run. After B0 A1, @ is plain ASCII and the answer
        // is false; B0 B0 A1 @ pairs as B0B0 and A1@, so the answer is true.
        for (std::string_view head : {"", "\xB0", "\xA4"}) {
            for (std::string_view tail :
                 {"@", "\xA4@", "\xA4\x40\xA4", "\xA4@ and on and on and on and on", "@ and on and on and on and on"}) {
                for (int count = 0; count < 40; ++count) {
                    std::string bytes(head);
                    for (int k = 0; k < count; ++k) bytes += unit;
                    bytes += tail;
                    EXPECT_EQ(CheckBIG(FromAnsi(bytes)), CheckBIGBytes(bytes))
                        << "head " << head.size() << " unit " << unit.size() << " x" << count << " tail "
                        << tail.size();
                }
            }
        }
    }
}

TEST(basBIG2GB_test, ByteConverter_gives_the_chunk_forms_output_for_its_table_copy) {
    using Direction = ByteConverter::Direction;
    FixtureTables tables;
    std::mt19937 rng(437);
    // With every entry two bytes the converter uses its word table; with a
    // few single-byte entries, the plain scan over its copy.
    for (bool wide : {true, false}) {
        for (auto& e : GBOrder) e = std::int16_t(wide || rng() % 50 ? rng() | 0x100 : rng() % 0x100);
        for (auto& e : BIG5Order) e = std::int16_t(wide || rng() % 50 ? rng() | 0x100 : rng() % 0x100);
        // Made after the tables are filled, because a converter works from the copy it takes at
        // construction.
        const ByteConverter gb(Direction::GB2BIG), big5(Direction::BIG2GB);
        ASSERT_TRUE(gb.ready() && big5.ready());
        for (int round = 0; round < 500; ++round) {
            std::string in = ToAnsi(randomText(rng));
            std::size_t step = 1 + rng() % 100;
            for (const auto* converter : {&gb, &big5}) {
                std::string out, pending;
                for (std::size_t pos = 0; pos <= in.size(); pos += step) {
                    pending += in.substr(pos, step);
                    pending.erase(0, converter->convert(pending, pos + step > in.size(), out));
                }
                ASSERT_EQ(converter == &gb ? GB2BIGBytes(in) : BIG2GBBytes(in), out)
                    << (wide ? "wide" : "narrow") << " round " << round;
            }
        }
    }
    // A copy: what the tables hold later doesn't reach a converter made before.
    const ByteConverter gb(Direction::GB2BIG);
    const std::string in = bytesOf({0xB9, 0xFA});
    // Taken while entry 2345, the position of B9FA, still has its old code; after the next line
    // the global table would give 0x4142, the bytes A and B.
    const std::string before = GB2BIGBytes(in);
    GBOrder[2345] = 0x4142;
    std::string out;
    gb.convert(in, true, out);
    EXPECT_EQ(before, out);
}

TEST(basBIG2GB_test, ByteConverter_without_tables_copies) {
    DataReady = false;
    const ByteConverter gb(ByteConverter::Direction::GB2BIG);
    EXPECT_FALSE(gb.ready());
    std::string out;
    // All three bytes are used although atEnd is false and the last is a lead: without tables
    // there are no pairs to complete, so nothing is held back.
    EXPECT_EQ(3u, gb.convert(bytesOf({0xB9, 0xFA, 0xB9}), false, out));
    EXPECT_EQ(bytesOf({0xB9, 0xFA, 0xB9}), out);
}
