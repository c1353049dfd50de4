// The fast walks held against plain ones on seeded random inputs whose
// lengths straddle the 64-byte blocks: GB and Big5 side by side against each
// decoding alone, UTF-8 checked at every byte against a decoder.
#include <detect/scan.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "fixtures.h"

using namespace detect::detail;

namespace {

std::string hex(const std::string& s) {
    std::ostringstream out;
    for (unsigned char c : s) out << std::hex << (c < 16 ? "0" : "") << unsigned(c) << ' ';
    return out.str();
}

std::string describe(const Tally& t) {
    std::ostringstream out;
    out << "costS " << t.costS << " costT " << t.costT << " chars " << t.chars << " errors " << t.errors << " outside "
        << t.outsideGB2312 << " four " << t.fourByte << " cut " << t.cut << " dropped " << t.dropped;
    return out.str();
}

// Text made of pieces that exercise the walk: pairs both decodings share,
// pairs only one has (GBK trails 0x80-0xA0, Big5 trails below 0x80 that GB
// shares, GB18030 four-byte sequences), runs of one symbol, ASCII, and stray
// bytes.
std::string randomText(std::mt19937& rng, std::size_t length) {
    static const std::string pieces[] = {
        fixtures::gb(u"中文的句子"),
        fixtures::big5(u"中文的句子"),
        fixtures::gb(u"這個"),
        fixtures::big5(u"許功蓋"),
        fixtures::gb(u"──────"),
        fixtures::gb(u"……"),
        "\x81\x30\x81\x30",
        "\x95\x32\x82\x36",
        "abc ",
        "\n",
        "\xA1",
        "\x80",
        "\xFF",
        "\x81\x30",
        "\xA4@",
        "\xA3\xE1",
    };
    std::string s;
    if (rng() % 4 == 0) {
        while (s.size() < length) s += char(rng() % 256);
    } else {
        while (s.size() < length) s += pieces[rng() % std::size(pieces)];
    }
    return s;
}

TEST(scan_test, side_by_side_is_each_decoding_alone) {
    const CostTables& t = costTables();
    std::mt19937 rng(11);
    for (int round = 0; round < 20000; ++round) {
        std::size_t length = round < 10000 ? rng() % 300 : 4000 + rng() % 200;
        std::string s = randomText(rng, length);
        for (bool complete : {true, false}) {
            Tally gb, big5, gbAlone, big5Alone;
            scanLegacy(s, complete, t, gb, big5);
            scanEachAlone(s, complete, t, gbAlone, big5Alone);
            ASSERT_EQ(describe(gbAlone), describe(gb)) << "GB, complete " << complete << ": " << hex(s);
            ASSERT_EQ(describe(big5Alone), describe(big5)) << "Big5, complete " << complete << ": " << hex(s);
        }
    }
}

// UTF-8 decoded the plain way: whether it is well-formed, how many
// sequences begin, how many of three bytes, or of four in the planes in use
// (U+10000-U+31FFF, U+E0000-U+E0FFF), are whole, whether it ends inside one.
struct Plain {
    bool wellFormed = true;
    std::size_t sequences = 0, wide = 0;
    bool cut = false;
};

Plain decode(const std::string& s) {
    Plain r;
    for (std::size_t i = 0; i < s.size();) {
        unsigned b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (!len) {
            r.wellFormed = false;
            ++i;
            continue;
        }
        ++r.sequences;
        unsigned lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80, hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
        int k = 1;
        char32_t c = b & (0x7F >> len);
        for (; k < len && i + k < s.size(); ++k) {
            unsigned x = static_cast<unsigned char>(s[i + k]);
            if (x < lo || x > hi) break;
            lo = 0x80, hi = 0xBF;
            c = c << 6 | (x & 0x3F);
        }
        if (i + k == s.size() && k < len) {
            r.cut = true;
            break;
        }
        if (k < len) r.wellFormed = false;
        if (k == len && (len == 3 || (len == 4 && (c <= 0x31FFF || (c >= 0xE0000 && c <= 0xE0FFF))))) ++r.wide;
        i += std::size_t(k);
    }
    return r;
}

TEST(scan_test, utf8_checked_at_every_byte_is_utf8_decoded) {
    std::mt19937 rng(13);
    const std::string pieces[] = {fixtures::utf8(u8"中文"),
                                  fixtures::utf8(u8"é"),
                                  fixtures::utf8(u8"🙂"),
                                  "\xED\x9F\xBF",
                                  "\xED\xA0\x80",
                                  "\xE0\xA0\x80",
                                  "\xE0\x9F\xBF",
                                  "\xF4\x8F\xBF\xBF",
                                  "\xF4\x90\x80\x80",
                                  "\xF0\x90\x80\x80",
                                  "\xF0\x8F\xBF\xBF",
                                  "\xC0\x80",
                                  "\xC2",
                                  "\xE4\xB8",
                                  "\x80",
                                  "a",
                                  "\xFF"};
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        std::size_t length = rng() % 40;
        bool clean = round % 2;
        while (s.size() < length) {
            std::size_t k = rng() % std::size(pieces);
            if (clean && k > 2 && k != 15) continue;
            s += pieces[k];
        }
        // Clean text cut anywhere: well-formed but for its end.
        if (clean && rng() % 2) s.resize(s.size() - std::min<std::size_t>(s.size(), rng() % 3));
        Plain want = decode(s);
        Utf8Check got = checkUtf8(s);
        bool wellFormed = got.errors == 0;
        ASSERT_EQ(want.wellFormed && !want.cut, wellFormed && !got.cut) << hex(s);
        if (want.wellFormed) {
            ASSERT_EQ(want.cut, got.cut) << hex(s);
            ASSERT_EQ(want.sequences, got.leads) << hex(s);
            ASSERT_EQ(want.wide, got.wide) << hex(s);
        }
    }
}

}  // namespace
