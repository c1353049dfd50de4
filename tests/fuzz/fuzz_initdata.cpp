// InitDATA over arbitrary resource bytes: the load succeeds exactly when both
// resources exist with an even length no longer than their table, and every
// entry it reaches holds its two bytes little-endian while the others keep
// their values.
//
// Input: flags (bit 0: no resource 101, bit 1: no resource 102, bit 2: the
// DataReady before the call, bits 3-4: how the lengths are chosen), a seed
// for the tables' prior contents, then by the length mode
//   0, 1: a split point (2 bytes); the rest up to it is 101, after it 102;
//   2: two 16-bit lengths, filled by cycling the rest of the input;
//   3: two signed offsets from the tables' full sizes, filled likewise,
// so that lengths around 16356 and 29516 bytes come from small inputs.
#include <convert/basBIG2GB.h>
#include <resources/resources.h>

#include <optional>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace basBIG2GB;

constexpr std::size_t kGBBytes = 16356, kBIG5Bytes = 29516;

std::vector<unsigned char> filled(std::size_t length, std::string_view pattern, std::uint32_t seed) {
    std::vector<unsigned char> bytes(length);
    std::uint32_t x = seed | 1;
    for (std::size_t i = 0; i < length; ++i) {
        if (!pattern.empty()) {
            bytes[i] = static_cast<unsigned char>(pattern[i % pattern.size()]);
        } else {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            bytes[i] = static_cast<unsigned char>(x);
        }
    }
    return bytes;
}

std::int16_t prior(std::uint32_t seed, std::size_t i) { return std::int16_t(seed * 40503u + i * 7919u); }

// Entries the decode of `bytes` reaches: byte pairs 2i, 2i + 1 that exist,
// up to the table's size; the decode fails at an odd last byte or at an
// entry beyond the table.
struct Decode {
    std::size_t reached;
    bool ok;
};
Decode decodeOf(std::size_t length, std::size_t count) {
    std::size_t pairs = length / 2;
    if (pairs > count) return {count, false};
    return {pairs, length % 2 == 0};
}

void checkTable(const std::int16_t* table, std::size_t count, const std::vector<unsigned char>* bytes,
                std::size_t reached, std::uint32_t seed, const char* what) {
    for (std::size_t i = 0; i < count; ++i) {
        std::int16_t expected =
            i < reached ? std::int16_t(std::uint16_t((*bytes)[2 * i] | (*bytes)[2 * i + 1] << 8)) : prior(seed, i);
        if (table[i] != expected) {
            std::fprintf(stderr, "%s[%zu] = %d, expected %d (%zu entries reached)\n", what, i, table[i], expected,
                         reached);
            FUZZ_CHECK(false, "decoded entries hold their bytes little-endian, the others keep their values");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t flags = in.u8();
    const std::uint32_t seed = in.u32();
    const int lengthMode = (flags >> 3) & 3;

    std::vector<unsigned char> gb, big5;
    if (lengthMode < 2) {
        std::size_t split = in.u16();
        std::string_view rest = in.rest();
        split %= rest.size() + 1;
        gb.assign(rest.begin(), rest.begin() + std::ptrdiff_t(split));
        big5.assign(rest.begin() + std::ptrdiff_t(split), rest.end());
    } else {
        std::size_t gbLength, big5Length;
        if (lengthMode == 2) {
            gbLength = in.u16();
            big5Length = in.u16();
        } else {
            gbLength = std::size_t(std::ptrdiff_t(kGBBytes) + std::int8_t(in.u8()));
            big5Length = std::size_t(std::ptrdiff_t(kBIG5Bytes) + std::int8_t(in.u8()));
        }
        gb = filled(gbLength, in.rest(), seed);
        big5 = filled(big5Length, in.rest(), seed * 3);
    }
    const bool hasGB = !(flags & 1), hasBIG5 = !(flags & 2);

    for (std::size_t i = 0; i < std::size_t(kGBCount); ++i) GBOrder[i] = prior(seed, i);
    for (std::size_t i = 0; i < std::size_t(kBIG5Count); ++i) BIG5Order[i] = prior(seed, i);
    DataReady = (flags & 4) != 0;
    {
        // Scoped: visible for this call only.
        std::optional<resources::Registration> r101, r102;
        if (hasGB) r101.emplace("INS", 101, gb);
        if (hasBIG5) r102.emplace("INS", 102, big5);
        InitDATA();
    }

    const bool expectReady = hasGB && hasBIG5 && gb.size() % 2 == 0 && gb.size() <= kGBBytes && big5.size() % 2 == 0 &&
                             big5.size() <= kBIG5Bytes;
    FUZZ_CHECK(DataReady == expectReady,
               "DataReady exactly when both resources exist, of even length, no longer than their table");

    // Both resources are read before any decoding, and a failed GB decode
    // ends the load before BIG5Order is touched.
    Decode gbDecode{0, false}, big5Decode{0, false};
    if (hasGB && hasBIG5) {
        gbDecode = decodeOf(gb.size(), std::size_t(kGBCount));
        if (gbDecode.ok) big5Decode = decodeOf(big5.size(), std::size_t(kBIG5Count));
    }
    checkTable(GBOrder, std::size_t(kGBCount), &gb, gbDecode.reached, seed, "GBOrder");
    checkTable(BIG5Order, std::size_t(kBIG5Count), &big5, big5Decode.reached, seed, "BIG5Order");
    return 0;
}
