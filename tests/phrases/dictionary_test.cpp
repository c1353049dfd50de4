// The dictionaries' text form against their binary form and against the
// OpenCC data they are made from; the extra character maps.
#include <gtest/gtest.h>
#include <phrases/dictionary.h>
#include <phrases/phrases.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "phrase_support.h"

namespace {

using phrase_test::readFile;
using phrase_test::stem;
using phrases::Direction;

// Each direction has its own text, binary and extra characters, so the loops below run over both;
// stem(d) in a message tells which one failed.
const Direction kDirections[] = {Direction::GB2BIG, Direction::BIG2GB};

// The committed .dat file stands in the middle: it is compared with the binary made from the text,
// then with the bytes built into the library. Which of the two comparisons fails tells which side
// is out of date.
TEST(dictionary_test, binary_is_made_from_the_text) {
    for (Direction d : kDirections) {
        const auto text = phrase_test::readText(d);
        const auto binary = phrase_test::binaryOf(text, d);
        const std::string committed = readFile(phrase_test::phrasesDir() + stem(d) + ".dat");
        EXPECT_EQ(std::string(binary.begin(), binary.end()), committed) << stem(d) << ".dat";
        const auto embedded = phrases::detail::BuiltinData(d);
        EXPECT_EQ(committed, std::string(embedded.begin(), embedded.end())) << stem(d) << ": the library's copy";
        // Goes through the loaded dictionary rather than its bytes: loading must yield as many
        // phrases as the text lists.
        EXPECT_EQ(text.phrases.size(), phrases::Dictionary::Builtin(d).size()) << stem(d);
    }
}

// The built-in dictionaries are loaded with an index made when the library
// was built: it must be the one parsing their data builds.
TEST(dictionary_test, built_in_index_is_the_parsed_one) {
    using Impl = phrases::Dictionary::Impl;
    for (Direction d : kDirections) {
        const Impl& built = phrases::Dictionary::Builtin(d).impl();
        // Filled by ParseDictionary from the same bytes. The ASSERT matters, since what follows
        // takes sizes from this object and calls back() on its offsets.
        Impl parsed;
        ASSERT_TRUE(phrases::ParseDictionary(phrases::detail::BuiltinData(d), parsed)) << stem(d);
        // Compares n elements through plain pointers and checks no length, so n must hold for both
        // sides. The std::ranges::equal calls compare the lengths too.
        auto same = [](const auto* a, const auto* b, std::size_t n) { return std::equal(a, a + n, b); };
        // The last offset is the number of units in all phrases together. Codes take two bytes a
        // unit and marks one bit, rounded up to whole bytes: 9 units make 18 bytes of source and 2
        // of marks.
        const std::size_t units = parsed.offset.back();
        EXPECT_TRUE(std::ranges::equal(built.length, parsed.length)) << stem(d);
        EXPECT_TRUE(std::ranges::equal(built.weight, parsed.weight)) << stem(d);
        EXPECT_TRUE(std::ranges::equal(built.offset, parsed.offset)) << stem(d);
        // An ASSERT, unlike its neighbours: with another number of offsets the test ends here,
        // before the comparisons below read as many units from the built side as the parsed side
        // has.
        ASSERT_EQ(parsed.offset.size(), built.offset.size()) << stem(d);
        EXPECT_TRUE(same(built.source.bytes, parsed.source.bytes, 2 * units)) << stem(d);
        EXPECT_TRUE(same(built.target.bytes, parsed.target.bytes, 2 * units)) << stem(d);
        EXPECT_TRUE(same(built.marks, parsed.marks, (units + 7) / 8)) << stem(d);
        EXPECT_EQ(parsed.maxLength, built.maxLength) << stem(d);
        EXPECT_EQ(parsed.extra, built.extra) << stem(d);
        EXPECT_TRUE(same(built.first, parsed.first, Impl::kFirstWords)) << stem(d);
        // 65536 entries, one for each value a 16-bit code can have.
        EXPECT_TRUE(same(built.longestFrom, parsed.longestFrom, 65536)) << stem(d);
        EXPECT_TRUE(same(built.longestStart, parsed.longestStart, std::size_t(1) << Impl::kStartBits)) << stem(d);
        EXPECT_TRUE(same(built.unitWeight, parsed.unitWeight, 65536)) << stem(d);
        EXPECT_EQ(parsed.extraAt, built.extraAt) << stem(d);
        EXPECT_TRUE(same(built.triggers.codes, parsed.triggers.codes, phrases::Triggers::kCodeWords)) << stem(d);
        EXPECT_TRUE(same(built.triggers.pairs, parsed.triggers.pairs, phrases::Triggers::kPairWords)) << stem(d);
        EXPECT_TRUE(same(built.triggers.contexts, parsed.triggers.contexts, phrases::Triggers::kContextWords))
            << stem(d);
        EXPECT_TRUE(same(built.filter, parsed.filter, Impl::kFilterWords)) << stem(d);
        EXPECT_EQ(parsed.slotBits, built.slotBits) << stem(d);
        // Slots must agree in number and order as well as in content. They are compared member by
        // member, so padding between members cannot make equal slots differ.
        EXPECT_TRUE(std::ranges::equal(built.slots, parsed.slots, [](const Impl::Slot& a, const Impl::Slot& b) {
            return a.key == b.key && a.lo == b.lo && a.count == b.count && a.first.offset == b.first.offset &&
                   a.first.third == b.first.third && a.first.length == b.first.length &&
                   a.first.weight == b.first.weight;
        })) << stem(d);
        EXPECT_TRUE(std::ranges::equal(built.heads, parsed.heads, [](const Impl::Head& a, const Impl::Head& b) {
            return a.offset == b.offset && a.third == b.third && a.length == b.length && a.weight == b.weight;
        })) << stem(d);
        EXPECT_EQ(parsed.pairsOnly[0], built.pairsOnly[0]) << stem(d);
        EXPECT_EQ(parsed.pairsOnly[1], built.pairsOnly[1]) << stem(d);
        EXPECT_EQ(parsed.entriesKnown, built.entriesKnown) << stem(d);
        EXPECT_TRUE(std::ranges::equal(built.knownCodes, parsed.knownCodes)) << stem(d);
        EXPECT_TRUE(std::ranges::equal(built.knownEntries, parsed.knownEntries)) << stem(d);
        // The shipped dictionaries are made against the shipped tables, whose
        // entries they all know: converters share their triggers.
        EXPECT_TRUE(built.entriesKnown) << stem(d);
        // Index 0 is asserted for GB2BIG and index 1 for BIG2GB. The other index has no fixed
        // value here; it only has to equal the parsed one.
        EXPECT_TRUE(built.pairsOnly[d == Direction::GB2BIG ? 0 : 1]) << stem(d);
    }
}

TEST(dictionary_test, text_characters_are_their_codes) {
    for (Direction d : kDirections) {
        const bool gb = d == Direction::GB2BIG;
        for (const auto& p : phrase_test::readText(d).phrases) {
            std::string source, target;
            // Codes are written high byte first, as in the encoded text: 0xB0A1 becomes the bytes
            // B0 A1.
            for (auto c : p.sourceCodes) source += char(c >> 8), source += char(c & 0xFF);
            for (auto c : p.targetCodes) target += char(c >> 8), target += char(c & 0xFF);
            // The two sides use opposite decoders: for GB2BIG the source is read as GB and the
            // target as Big5, for BIG2GB the other way round.
            ASSERT_EQ(p.source, gb ? phrase_test::utf8OfGB(source) : phrase_test::utf8OfBig5(source)) << p.source;
            ASSERT_EQ(p.target, gb ? phrase_test::utf8OfBig5(target) : phrase_test::utf8OfGB(target)) << p.source;
            // Units pair up one to one, which lets the marks test below use one index for both
            // lists.
            ASSERT_EQ(p.sourceCodes.size(), p.targetCodes.size()) << p.source;
        }
    }
}

// Cover writes only the units marked '+', and leaves the others to the
// table: the marks must say exactly where the shipped table gives another
// code than the phrase (it does not when the tables change and the
// dictionaries are not made again).
TEST(dictionary_test, marks_are_where_the_table_differs) {
    for (Direction d : kDirections) {
        for (const auto& p : phrase_test::readText(d).phrases) {
            // One sign per unit, so comparing the strings also checks the number of marks. A
            // two-unit phrase whose first target differs from the table and whose second equals it
            // gives "+-".
            std::string want;
            for (std::size_t k = 0; k < p.sourceCodes.size(); ++k)
                want += phrase_test::byTable(d, p.sourceCodes[k]) == p.targetCodes[k] ? '-' : '+';
            ASSERT_EQ(want, p.changes) << stem(d) << ": " << p.source;
        }
    }
}

// Runs the generator again and compares its files with the committed ones. On a machine without
// the tools or data it needs, the test is skipped, not failed.
TEST(dictionary_test, text_is_made_from_opencc_data) {
    for (const char* need :
         {"/usr/bin/opencc", "/usr/bin/opencc_dict", "/usr/share/opencc/STPhrases.ocd2",
          "/usr/share/unicode/Unihan_Variants.txt.bz2", "/usr/lib/python3/dist-packages/jieba/dict.txt", PYTHON3}) {
        if (!std::filesystem::exists(need))
            GTEST_SKIP() << need
                         << " is missing (packages opencc, libopencc-data, unicode-data, python3-icu, python3-jieba)";
    }
    // The path checks above do not cover this module, so it is tried by importing it; any exit
    // status but 0 skips the test.
    if (std::system(PYTHON3 " -c 'import icu' 2>/dev/null") != 0) GTEST_SKIP() << "python3-icu is missing";
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("phrases-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string command = std::string(PYTHON3) + " " + DUVALINE_SOURCE_DIR + "/tools/make_phrases.py --out " +
                                dir.string() + " > /dev/null";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    // EXPECT lets the loop report each file that differs and still reach the clean-up. The
    // contents are compared inside EXPECT_TRUE because EXPECT_EQ would print both files on a
    // mismatch.
    for (Direction d : kDirections)
        for (const std::string& name :
             {stem(d) + ".txt", "extra_" + stem(d) + ".txt", "weights_" + stem(d) + ".txt", stem(d) + ".dat"})
            EXPECT_TRUE(readFile((dir / name).string()) == readFile(phrase_test::phrasesDir() + name))
                << name << " differs from what tools/make_phrases.py makes now";
    std::filesystem::remove_all(dir);
}

TEST(dictionary_test, extra_characters) {
    struct Case {
        Direction direction;
        char32_t in, expected;
    };
    // The first two have an entry and are replaced; the other four come back unchanged, which is
    // how ExtraCharacter answers for a character it has no entry for.
    const Case cases[] = {
        {Direction::GB2BIG, U'镕', U'鎔'},  // GBK, not GB2312
        {Direction::GB2BIG, U'钎', U'釺'},  // GB2312, entry 0x2020: Big5 lacks 釺
        {Direction::GB2BIG, U'头', U'头'},  // the table's business
        {Direction::GB2BIG, U'A', U'A'},   {Direction::BIG2GB, U'A', U'A'}, {Direction::BIG2GB, U'頭', U'頭'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::uint32_t(c.expected), std::uint32_t(phrases::ExtraCharacter(c.direction, c.in)))
            << std::uint32_t(c.in);
    // Every entry of the text form, through the library.
    for (Direction d : kDirections)
        for (const auto& [from, to] : phrase_test::readText(d).extra)
            ASSERT_EQ(to, std::uint32_t(phrases::ExtraCharacter(d, char32_t(from))))
                << stem(d) << " U+" << std::hex << from;
}

TEST(dictionary_test, malformed_binary_is_refused) {
    const auto good = phrases::detail::BuiltinData(Direction::BIG2GB);
    std::vector<unsigned char> bytes(good.begin(), good.end());
    // The untouched bytes must parse first, so that each refusal below comes from the one change
    // made to them.
    ASSERT_NE(nullptr, phrases::Dictionary::Parse(bytes));
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"truncated", {bytes.begin(), bytes.end() - 1}});
    auto unsorted = bytes;
    // The first phrase's first code made the largest there is.
    auto read32 = [&](std::size_t at) {
        // Numbers are stored lowest byte first: 14 01 00 00 in hex reads as 0x114, or 276.
        return std::size_t(good[at]) | std::size_t(good[at + 1]) << 8 | std::size_t(good[at + 2]) << 16 |
               std::size_t(good[at + 3]) << 24;
    };
    // Retraces the layout: a 20-byte header, one length byte per phrase, one weight byte per
    // phrase, one mark bit per unit, then the codes, each part starting at a multiple of 4. With 5
    // phrases and 12 units, weights start at 28, marks at 36 and codes at 40.
    const std::size_t weightsAt = (20 + read32(8) + 3) / 4 * 4, marksAt = (weightsAt + read32(8) + 3) / 4 * 4;
    const std::size_t codesAt = (marksAt + (read32(12) + 7) / 8 + 3) / 4 * 4;
    // Both bytes are 0xFF, so the code is 0xFFFF in either byte order and the first phrase sorts
    // after the next.
    unsorted[codesAt] = unsorted[codesAt + 1] = 0xFF;
    cases.push_back({"unsorted", unsorted});
    auto shortPhrase = bytes;
    // Byte 20, right after the header, is the first phrase's length.
    shortPhrase[20] = 1;
    cases.push_back({"a phrase of one unit", shortPhrase});
    for (const auto& c : cases) EXPECT_EQ(nullptr, phrases::Dictionary::Parse(c.bytes)) << c.name;
}

}  // namespace
