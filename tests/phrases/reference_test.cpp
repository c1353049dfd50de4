// The fast cover against the plain one of phrase_support.h, on seeded random
// text dense in phrases, at sizes around the scan's 16-byte steps and the
// hold limit.
#include <gtest/gtest.h>
#include <phrases/phrases.h>

#include <random>

#include "phrase_support.h"

namespace {

using phrase_test::byTable;
using phrases::Direction;

// Builds seeded random text out of the dictionary's phrases and holds the fast cover to the
// reference, both as bytes and as codes; then holds a cover fed in pieces to one made in a single
// call. The helper gives the index of the first differing byte, or the shorter length if one
// string begins the other, so a failure names a place.
std::size_t firstDifference(std::string_view a, std::string_view b) {
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    return k;
}

TEST(reference_test, byte_form_and_cover_agree_with_the_reference) {
    for (Direction d : {Direction::GB2BIG, Direction::BIG2GB}) {
        const auto text = phrase_test::readText(d);
        const phrase_test::ReferenceCover reference(text);
        const phrases::ByteConverter converter(d);
        const auto& dictionary = phrases::Dictionary::Builtin(d);
        // The generator runs on from size to size, so changing the list of sizes changes the texts
        // of those after it.
        std::mt19937 rng(d == Direction::GB2BIG ? 1 : 2);
        for (std::size_t n : {1, 2, 15, 16, 17, 31, 32, 33, 64, 65, 255, 256, 257, 4095, 8191, 8192, 8193, 20000}) {
            // Runs of phrases, some cut short or overlapping, between ASCII.
            std::vector<std::uint16_t> codes;
            std::string in;
            while (codes.size() < n) {
                const auto& p = text.phrases[rng() % text.phrases.size()];
                // One phrase in four starts at a random unit, so its tail can form other phrases
                // with its neighbours.
                const std::size_t from = rng() % 4 == 0 ? rng() % p.sourceCodes.size() : 0;
                for (std::size_t k = from; k < p.sourceCodes.size(); ++k) codes.push_back(p.sourceCodes[k]);
            }
            codes.resize(n);
            for (std::size_t k = 0; k < codes.size(); ++k) {
                // A space breaks the run of pairs and shifts the pairs after it by one byte.
                if (rng() % 50 == 0) in += ' ';
                in += char(codes[k] >> 8), in += char(codes[k] & 0xFF);
            }
            const std::string expected = phrase_test::referenceBytes(d, reference, in);
            const std::string actual = phrase_test::convertAll(converter, in);
            // Checked first, because firstDifference also returns expected.size() when actual
            // merely goes on longer.
            ASSERT_EQ(expected.size(), actual.size());
            const std::size_t at = firstDifference(expected, actual);
            EXPECT_EQ(expected.size(), at) << "size " << n << ": first difference at byte " << at;

            // Cover gives the target where the phrase chosen changes the
            // table's code, and may leave 0 where it does not.
            std::vector<std::uint16_t> out(codes.size());
            phrases::Cover(dictionary, codes.data(), codes.size(), true, out.data());
            const auto want = reference(codes);
            std::size_t k = 0;
            while (k < want.size() && (out[k] == want[k] || (out[k] == 0 && want[k] == byTable(d, codes[k])))) ++k;
            EXPECT_EQ(want.size(), k) << "Cover, size " << n << ": first difference at unit " << k;
        }
    }
}

TEST(reference_test, cover_in_pieces_is_the_whole) {
    const auto& dictionary = phrases::Dictionary::Builtin(Direction::GB2BIG);
    const auto text = phrase_test::readText(Direction::GB2BIG);
    std::mt19937 rng(5);
    std::vector<std::uint16_t> codes;
    while (codes.size() < 3000) {
        const auto& p = text.phrases[rng() % text.phrases.size()];
        codes.insert(codes.end(), p.sourceCodes.begin() + long(rng() % 3 == 0 ? p.sourceCodes.size() - 1 : 0),
                     p.sourceCodes.end());
    }
    std::vector<std::uint16_t> whole(codes.size());
    phrases::Cover(dictionary, codes.data(), codes.size(), true, whole.data());
    for (std::size_t piece : {1, 2, 5, 64, 1000}) {
        std::vector<std::uint16_t> joined;
        std::size_t at = 0, held = 0;
        while (at < codes.size()) {
            // The held units are offered again, with piece new ones behind them. With at 10, held
            // 3 and piece 2, the window ends at 15; without held it would end at 12 and might
            // never grow enough to settle anything.
            const std::size_t end = std::min(codes.size(), at + held + piece);
            std::vector<std::uint16_t> out(end - at);
            const std::size_t settled =
                phrases::Cover(dictionary, codes.data() + at, end - at, end == codes.size(), out.data());
            // Only the settled units are final; the rest are covered afresh in the next call.
            joined.insert(joined.end(), out.begin(), out.begin() + long(settled));
            held = end - at - settled;
            at += settled;
        }
        EXPECT_EQ(whole, joined) << "pieces of " << piece;
    }
}

}  // namespace
