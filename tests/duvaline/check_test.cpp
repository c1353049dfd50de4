// The Big5 check held against the conversion module's CheckBIGBytes over the
// whole input: checked in chunks cut anywhere, or in pieces cut at lastCut.
#include <convert/basBIG2GB.h>
#include <duvaline/duvaline.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "facade_support.h"

namespace {

using duvaline::Big5Check;

// Checked in chunks of 1 to maxCut bytes, what each leaves over passed again.
bool inChunks(const std::string& in, std::mt19937& rng, std::size_t maxCut) {
    Big5Check check;
    std::string held;
    for (std::size_t pos = 0; pos < in.size() && !check.found();) {
        const std::size_t n = std::min<std::size_t>(1 + rng() % maxCut, in.size() - pos);
        held += in.substr(pos, n);
        pos += n;
        held.erase(0, check.check(held, pos == in.size()));
    }
    if (!check.found()) check.check(held, true);
    return check.found();
}

// Checked in pieces ending where lastCut says within windows of `window`
// bytes, each whole by a check of its own.
bool inPieces(const std::string& in, std::size_t window) {
    bool found = false;
    for (std::size_t pos = 0; pos < in.size();) {
        std::size_t cut = Big5Check::lastCut(std::string_view(in).substr(pos, window));
        if (cut == 0 || pos + window >= in.size()) cut = in.size() - pos;
        Big5Check check;
        check.check(std::string_view(in).substr(pos, cut), true);
        found = found || check.found();
        pos += cut;
    }
    return found;
}

TEST(check_test, chunks_and_pieces_answer_as_CheckBIGBytes_over_the_whole) {
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        const std::string in = facade_test_support::randomBytes(rng() % 60, rng);
        const bool expected = basBIG2GB::CheckBIGBytes(in);
        EXPECT_EQ(expected, inChunks(in, rng, 1 + rng() % 9)) << "round " << round;
        EXPECT_EQ(expected, inPieces(in, 1 + rng() % 16)) << "round " << round;
    }
}

TEST(check_test, named_cases) {
    struct Case {
        const char* name;
        std::string input;
        bool expected;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"GB2312 text", "\xB9\xFA\xBC\xD2", false},
        {"Big5 with trails 0xA1 and up only", "\xB0\xEA\xAE\xA1", false},
        {"Big5 character at the very end", "\xB9\xFA\xA1\x41", true},
        {"lone lead at the end", "\xB9\xFA\xA1", false},
        {"pair cut after its lead", "\xB9\xFA\xFA\x41", true},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        Big5Check whole;
        whole.check(c.input, true);
        EXPECT_EQ(c.expected, whole.found()) << c.name;
        EXPECT_EQ(c.expected, inChunks(c.input, rng, 1)) << c.name << ", a byte at a time";
        EXPECT_EQ(c.expected, basBIG2GB::CheckBIGBytes(c.input)) << c.name << " (module)";
    }
}

}  // namespace
