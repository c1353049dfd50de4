// Parsing the binary form (described in dictionary.cpp) and building its
// index, into storage the dictionary owns; the built-in dictionaries get
// theirs from the same code, run when the library is built (index_image.cpp).
#include <convert/grid.h>

#include <algorithm>
#include <cstring>

#include "dictionary.h"

namespace phrases {

// Turns the bytes of a binary dictionary into views of its phrases plus the lookup tables built
// over them. ParseDictionary checks the layout, points the views at the bytes, then requires
// sorted phrases before buildIndex fills the tables, because the grouping there relies on equal
// beginnings being neighbours. The tables live in a Storage that the Impl keeps alive through a
// shared pointer, while its other members are plain pointers and spans into it. A failure at any
// stage leaves the caller with a default Impl.
struct Dictionary::Impl::Storage {
    std::vector<unsigned char> data;  // a copy of the binary form, unless read in place
    // Holds one entry more than there are phrases: the last is the total number of units, so it
    // also serves as an end mark.
    std::vector<std::uint32_t> offset;
    std::vector<std::uint64_t> first, codes, pairs, contexts, filter;
    std::vector<std::uint8_t> longestFrom, longestStart, unitWeight;
    std::vector<Slot> slots;
    std::vector<Head> heads;
    std::vector<std::uint16_t> knownCodes, knownEntries;
};

namespace {

using Storage = Dictionary::Impl::Storage;

// Little-endian whatever the host. The top byte is widened to unsigned first, since as an int a
// value of 0x80 or more would be shifted into the sign bit.
std::uint32_t read32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t read16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Ascending, each phrase only once.
bool sorted(const Dictionary::Impl& d) {
    for (std::size_t p = 1; p < d.length.size(); ++p) {
        const std::size_t a = d.offset[p - 1], b = d.offset[p];
        const std::size_t la = d.length[p - 1], lb = d.length[p];
        // The scan stops at the first difference or at the shorter phrase's end. Reaching lb means
        // b equals a or is a prefix of it, so duplicates are refused along with wrong order.
        std::size_t k = 0;
        while (k < la && k < lb && d.source[a + k] == d.source[b + k]) ++k;
        // a < b: a is a proper prefix of b, or smaller where they first differ.
        if (k == lb || (k < la && d.source[a + k] > d.source[b + k])) return false;
    }
    return true;
}

// False when more than 255 phrases share their first two codes, or there are
// 2^24 phrases or more: the index has no room for them.
bool buildIndex(Dictionary::Impl& d, Storage& s) {
    const std::size_t count = d.length.size();
    if (count >= (std::size_t(1) << 24)) return false;
    s.first.assign(Dictionary::Impl::kFirstWords, 0);
    s.longestFrom.assign(65536, 0);
    s.longestStart.assign(std::size_t(1) << Dictionary::Impl::kStartBits, 0);
    s.codes.assign(Triggers::kCodeWords, 0);
    s.pairs.assign(Triggers::kPairWords, 0);
    s.contexts.assign(Triggers::kContextWords, 0);
    s.filter.assign(Dictionary::Impl::kFilterWords, 0);
    s.heads.reserve(count);
    std::vector<std::uint32_t> keys;
    const Codes src = d.source;
    for (std::size_t p = 0; p < count; ++p) {
        const std::size_t at = d.offset[p], len = d.length[p];
        // Reading c1 unchecked relies on the parser refusing lengths below 2. A third code of 0
        // can only mean a two-unit phrase, as real codes are at least 0x100.
        const std::uint16_t c0 = src[at], c1 = src[at + 1], c2 = len > 2 ? src[at + 2] : std::uint16_t(0);
        s.heads.push_back({std::uint32_t(at), c2, std::uint8_t(len), d.weight[p]});
        const std::uint32_t h =
            len == 2 ? Dictionary::Impl::pairHash(c0, c1) : Dictionary::Impl::tripleHash(c0, c1, c2);
        // One bit per hash value: h = 130 sets bit 2 of word 2. Phrases may share a bit, so a set
        // bit means only that a match is possible, a clear one that there is none.
        s.filter[h >> 6] |= std::uint64_t(1) << (h & 63);
        const std::uint32_t key = std::uint32_t(c0) << 16 | c1;
        s.first[c0 >> 6] |= std::uint64_t(1) << (c0 & 63);
        if (keys.empty() || keys.back() != key) keys.push_back(key);
        d.maxLength = std::max(d.maxLength, int(len));
        s.longestFrom[c0] = std::max(s.longestFrom[c0], std::uint8_t(len));
        // Different keys can hash to the same entry, so it holds an upper bound on the length for
        // a given start, never too small a one.
        std::uint8_t& longest = s.longestStart[Dictionary::Impl::startHash(key)];
        longest = std::max(longest, std::uint8_t(len));
        for (std::size_t k = 0; k < len; ++k)
            if (d.changes(at + k)) Triggers::add(s.codes.data(), s.pairs.data(), s.contexts.data(), src, at, len, k);
    }
    // Loaded up to 85%: probes stay short and the table small.
    d.slotBits = 4;
    while ((std::size_t(1) << d.slotBits) * 85 / 100 < keys.size()) ++d.slotBits;
    // Sixteen slots take up to 13 keys (16 * 85 / 100); a 14th doubles the table to 32. Some slots
    // therefore stay empty, which is what ends the probing loop below.
    s.slots.assign(std::size_t(1) << d.slotBits, {});
    const std::uint32_t mask = (std::uint32_t(1) << d.slotBits) - 1;
    // Phrases with the same first two codes are neighbours in sorted order.
    for (std::uint32_t p = 0; p < count;) {
        const std::size_t at = d.offset[p];
        const std::uint32_t key = std::uint32_t(src[at]) << 16 | src[at + 1];
        std::uint32_t q = p + 1;
        while (q < count && src[d.offset[q]] == src[at] && src[d.offset[q] + 1] == src[at + 1]) ++q;
        if (q - p > 255) return false;
        // The product's top slotBits bits choose the slot; a collision moves on to the next one,
        // wrapping at the end. Key 0 marks a free slot.
        std::uint32_t h = (key * 0x85EBCA6Bu) >> (32 - d.slotBits);
        while (s.slots[h].key != 0) h = (h + 1) & mask;
        s.slots[h].key = key;
        s.slots[h].lo = p;
        s.slots[h].count = q - p;
        s.slots[h].first = s.heads[p];
        p = q;
    }

    // The entries the marks assume, from the unmarked units.
    const std::size_t units = d.offset[count];
    // The dictionary's direction isn't known here, so its source codes are tested against both;
    // index 0 is GB2BIG.
    for (int dir = 0; dir < 2; ++dir) {
        const Direction direction = dir == 0 ? Direction::GB2BIG : Direction::BIG2GB;
        bool all = true;
        for (std::size_t k = 0; k < units && all; ++k) all = TakenPair(direction, src[k]);
        d.pairsOnly[dir] = all;
    }
    std::vector<std::uint16_t> assumed(65536, 0);
    d.entriesKnown = true;
    for (std::size_t k = 0; k < units && d.entriesKnown; ++k) {
        if (d.changes(k)) continue;
        // Zero means the code hasn't been met yet, which works because target codes are at least
        // 0x100. Two unmarked units with the same source but different targets can't both match
        // one table entry, nor is the fill code accepted.
        std::uint16_t& e = assumed[src[k]];
        const std::uint16_t t = d.target[k];
        if (t == basBIG2GB::grid::kFill || (e != 0 && e != t)) d.entriesKnown = false;
        e = t;
    }
    // The two lists run in parallel, by ascending code, and stay empty when the entries contradict
    // each other.
    if (d.entriesKnown) {
        for (std::size_t c = 0; c < assumed.size(); ++c)
            if (assumed[c]) s.knownCodes.push_back(std::uint16_t(c)), s.knownEntries.push_back(assumed[c]);
    }
    return true;
}

}  // namespace

// With inPlace the views point into `data`, which must then outlive impl; otherwise they point
// into a copy that the storage owns.
bool ParseDictionary(std::span<const unsigned char> data, Dictionary::Impl& impl, bool inPlace) {
    impl = Dictionary::Impl();
    auto failed = [&] {
        impl = Dictionary::Impl();
        return false;
    };
    if (data.size() < 20 || std::memcmp(data.data(), "DVPH", 4) != 0 || read16(data.data() + 4) != 3) return failed();
    const std::uint64_t count = read32(data.data() + 8), units = read32(data.data() + 12),
                        extras = read32(data.data() + 16);
    // Sections start at multiples of 4. With 5 phrases and 12 units, weights start at 28, marks at
    // 36, codes at 40, and the codes end at 88. The sums are 64-bit, so 32-bit counts from the
    // header can't wrap them past the size checks.
    const std::uint64_t weightsAt = (20 + count + 3) / 4 * 4, marksAt = (weightsAt + count + 3) / 4 * 4,
                        codesAt = (marksAt + (units + 7) / 8 + 3) / 4 * 4, codesEnd = codesAt + 4 * units,
                        extraAt = (codesEnd + 3) / 4 * 4;
    const std::uint64_t singlesAt = extraAt + 8 * extras + 4;
    // Must come before the read of the singles count, which sits in the four bytes just below
    // singlesAt.
    if (singlesAt > data.size()) return failed();
    const std::uint64_t singles = read32(data.data() + singlesAt - 4);
    if (singlesAt + 4 * singles != data.size()) return failed();
    auto storage = std::make_shared<Storage>();
    const unsigned char* bytes = data.data();
    if (!inPlace) {
        storage->data.assign(data.begin(), data.end());
        bytes = storage->data.data();
    }
    impl.length = std::span<const std::uint8_t>(bytes + 20, count);
    impl.weight = std::span<const std::uint8_t>(bytes + weightsAt, count);
    impl.marks = bytes + marksAt;
    impl.source.bytes = bytes + codesAt;
    impl.target.bytes = bytes + codesAt + 2 * units;
    std::uint64_t total = 0;
    storage->offset.reserve(count + 1);
    for (std::uint8_t len : impl.length) {
        if (len < 2) return failed();
        storage->offset.push_back(std::uint32_t(total));
        total += len;
    }
    storage->offset.push_back(std::uint32_t(total));
    // As units came from a 32-bit field, this equality also rules out offsets truncated by the
    // casts above.
    if (total != units) return failed();
    impl.offset = storage->offset;
    for (std::uint64_t k = 0; k < units; ++k) {
        // Double-byte codes only, lead byte high: so no key of two is 0.
        if (impl.source[k] < 0x100 || impl.target[k] < 0x100) return failed();
    }
    for (std::uint64_t k = 0; k < extras; ++k) {
        const unsigned char* p = bytes + extraAt + 8 * k;
        impl.extra.emplace_back(char32_t(read32(p)), char32_t(read32(p + 4)));
        if (k > 0 && impl.extra[k - 1].first >= impl.extra[k].first) return failed();
    }
    impl.extraAt = std::uint32_t(extraAt);
    storage->unitWeight.assign(65536, 0);
    for (std::uint64_t k = 0, last = 0; k < singles; ++k) {
        const unsigned char* p = bytes + singlesAt + 4 * k;
        const std::uint16_t code = read16(p);
        if (code < 0x100 || (k > 0 && code <= last)) return failed();
        storage->unitWeight[code] = p[2];
        last = code;
    }
    // Offsets, views and the code range check must all be in place by now, since both functions
    // read through them.
    if (!sorted(impl) || !buildIndex(impl, *storage)) return failed();
    // Pointers are taken only once buildIndex is done, because filling the vectors may reallocate
    // them. Moving the shared pointer afterwards leaves their buffers where they are.
    impl.first = storage->first.data();
    impl.longestFrom = storage->longestFrom.data();
    impl.longestStart = storage->longestStart.data();
    impl.unitWeight = storage->unitWeight.data();
    impl.triggers.codes = storage->codes.data();
    impl.triggers.pairs = storage->pairs.data();
    impl.triggers.contexts = storage->contexts.data();
    impl.filter = storage->filter.data();
    impl.slots = storage->slots;
    impl.heads = storage->heads;
    impl.knownCodes = storage->knownCodes;
    impl.knownEntries = storage->knownEntries;
    impl.storage = std::move(storage);
    return true;
}

}  // namespace phrases
