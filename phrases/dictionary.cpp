// The binary form of a dictionary, little-endian, as tools/make_phrases.py
// writes it:
//   "DVPH", version 2 (u16), direction (u16: 0 GB2BIG, 1 BIG2GB),
//   phrase count P (u32), unit count U (u32), extra count X (u32);
//   P lengths (u8, 2-255 each, summing to U), zeros to a multiple of 4;
//   U marks, a bit each (bit k % 8 of byte k / 8), set where the unit's
//   target is not what the code table gives; zeros to a multiple of 4;
//   U source codes (u16), the phrases one after the other in ascending order;
//   U target codes (u16), unit for unit; zeros to a multiple of 4;
//   X pairs (u32 character, u32 counterpart), ascending by character.
// At most 255 phrases may share their first two codes.
#include "dictionary.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace phrases {

namespace {

#include "big2gb_data.inc"
#include "gb2big_data.inc"

std::uint32_t read32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t read16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Ascending, each phrase only once.
bool sorted(const Dictionary::Impl& d) {
    for (std::size_t p = 1; p < d.length.size(); ++p) {
        const std::uint16_t *a = d.source.data() + d.offset[p - 1], *b = d.source.data() + d.offset[p];
        if (!std::lexicographical_compare(a, a + d.length[p - 1], b, b + d.length[p])) return false;
    }
    return true;
}

// False when more than 255 phrases share their first two codes, or there are
// 2^24 phrases or more: the index has no room for them.
bool buildIndex(Dictionary::Impl& d) {
    if (d.length.size() >= (std::size_t(1) << 24)) return false;
    std::vector<std::uint32_t> keys;
    for (std::size_t p = 0; p < d.length.size(); ++p) {
        const std::uint16_t* s = d.source.data() + d.offset[p];
        d.heads.push_back({d.offset[p], d.length[p] > 2 ? s[2] : std::uint16_t(0), d.length[p]});
        const std::uint32_t h =
            d.length[p] == 2 ? Dictionary::Impl::pairHash(s[0], s[1]) : Dictionary::Impl::tripleHash(s[0], s[1], s[2]);
        d.filter[h >> 6] |= std::uint64_t(1) << (h & 63);
        const std::uint32_t key = std::uint32_t(s[0]) << 16 | s[1];
        d.first[s[0] >> 6] |= std::uint64_t(1) << (s[0] & 63);
        if (keys.empty() || keys.back() != key) keys.push_back(key);
        d.maxLength = std::max(d.maxLength, int(d.length[p]));
        d.longestFrom[s[0]] = std::max(d.longestFrom[s[0]], d.length[p]);
        for (std::size_t k = 0; k < d.length[p]; ++k)
            if (d.changes[d.offset[p] + k]) d.triggers.add(s, d.length[p], k);
    }
    // Loaded up to 85%: probes stay short and the table small.
    d.slotBits = 4;
    while ((std::size_t(1) << d.slotBits) * 85 / 100 < keys.size()) ++d.slotBits;
    d.slots.assign(std::size_t(1) << d.slotBits, {});
    const std::uint32_t mask = (std::uint32_t(1) << d.slotBits) - 1;
    // Phrases with the same first two codes are neighbours in sorted order.
    for (std::uint32_t p = 0; p < d.length.size();) {
        const std::uint16_t* s = d.source.data() + d.offset[p];
        const std::uint32_t key = std::uint32_t(s[0]) << 16 | s[1];
        std::uint32_t q = p + 1;
        while (q < d.length.size() && d.source[d.offset[q]] == s[0] && d.source[d.offset[q] + 1] == s[1]) ++q;
        if (q - p > 255) return false;
        std::uint32_t h = (key * 0x85EBCA6Bu) >> (32 - d.slotBits);
        while (d.slots[h].key != 0) h = (h + 1) & mask;
        d.slots[h].key = key;
        d.slots[h].lo = p;
        d.slots[h].count = q - p;
        p = q;
    }
    return true;
}

}  // namespace

bool ParseDictionary(std::span<const unsigned char> data, Dictionary::Impl& impl) {
    impl = Dictionary::Impl();
    auto failed = [&] {
        impl = Dictionary::Impl();
        return false;
    };
    if (data.size() < 20 || std::memcmp(data.data(), "DVPH", 4) != 0 || read16(data.data() + 4) != 2) return failed();
    const std::uint64_t count = read32(data.data() + 8), units = read32(data.data() + 12),
                        extras = read32(data.data() + 16);
    const std::uint64_t lengthsEnd = 20 + count, marksAt = (lengthsEnd + 3) / 4 * 4,
                        codesAt = (marksAt + (units + 7) / 8 + 3) / 4 * 4, codesEnd = codesAt + 4 * units,
                        extraAt = (codesEnd + 3) / 4 * 4;
    if (extraAt + 8 * extras != data.size()) return failed();
    std::uint64_t total = 0;
    impl.length.assign(data.begin() + 20, data.begin() + std::ptrdiff_t(lengthsEnd));
    impl.offset.reserve(count + 1);
    for (std::uint8_t len : impl.length) {
        if (len < 2) return failed();
        impl.offset.push_back(std::uint32_t(total));
        total += len;
    }
    impl.offset.push_back(std::uint32_t(total));
    if (total != units) return failed();
    impl.source.resize(units);
    impl.target.resize(units);
    impl.changes.resize(units);
    for (std::uint64_t k = 0; k < units; ++k) {
        impl.changes[k] = data[marksAt + k / 8] >> (k % 8) & 1;
        impl.source[k] = read16(data.data() + codesAt + 2 * k);
        impl.target[k] = read16(data.data() + codesAt + 2 * (units + k));
        // Double-byte codes only, lead byte high: so no key of two is 0.
        if (impl.source[k] < 0x100 || impl.target[k] < 0x100) return failed();
    }
    for (std::uint64_t k = 0; k < extras; ++k) {
        const unsigned char* p = data.data() + extraAt + 8 * k;
        impl.extra.emplace_back(char32_t(read32(p)), char32_t(read32(p + 4)));
        if (k > 0 && impl.extra[k - 1].first >= impl.extra[k].first) return failed();
    }
    if (!sorted(impl) || !buildIndex(impl)) return failed();
    return true;
}

namespace detail {
std::span<const unsigned char> BuiltinData(Direction direction) {
    return direction == Direction::GB2BIG ? std::span<const unsigned char>(kGB2BIGData)
                                          : std::span<const unsigned char>(kBIG2GBData);
}
}  // namespace detail

Dictionary::Dictionary(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Dictionary::~Dictionary() = default;

const Dictionary& Dictionary::Builtin(Direction direction) {
    // Built-in data that fails to parse (never, the tests see to it) leaves
    // an empty dictionary: the module's conversion, character by character.
    auto load = [](Direction d) {
        auto impl = std::make_unique<Impl>();
        ParseDictionary(detail::BuiltinData(d), *impl);
        return impl;
    };
    static const Dictionary gb2big(load(Direction::GB2BIG));
    static const Dictionary big2gb(load(Direction::BIG2GB));
    return direction == Direction::GB2BIG ? gb2big : big2gb;
}

std::unique_ptr<Dictionary> Dictionary::Parse(std::span<const unsigned char> data) {
    auto impl = std::make_unique<Impl>();
    if (!ParseDictionary(data, *impl)) return nullptr;
    return std::make_unique<Dictionary>(std::move(impl));
}

std::size_t Dictionary::size() const { return impl_->length.size(); }
int Dictionary::maxLength() const { return impl_->maxLength; }

char32_t ExtraCharacter(Direction direction, char32_t c) {
    const auto& extra = Dictionary::Builtin(direction).impl().extra;
    auto it = std::lower_bound(extra.begin(), extra.end(), c, [](const auto& e, char32_t v) { return e.first < v; });
    return it != extra.end() && it->first == c ? it->second : c;
}

}  // namespace phrases
