// The phrase dictionary inside: its phrases sorted by source codes, an index
// that answers "which phrases start here" with one bit test for most units,
// where its phrases can change a conversion, and the matching both forms
// (bytes and code arrays) share. Internal to the
// phrase layer; its tests reach it too.
#pragma once

#include <convert/grid.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "phrases.h"

namespace phrases {

// One phrase found in a text: its index in the dictionary, its length in
// units, its weight in ties between covers (Dictionary::Impl::weight), and
// where its codes start in source and target (its offset).
struct Match {
    std::uint32_t phrase;
    std::uint32_t length;
    std::uint32_t weight;
    std::uint32_t offset;
};

// Codes of the binary form read in place: little-endian u16s.
struct Codes {
    const unsigned char* bytes = nullptr;
    std::uint16_t operator[](std::size_t k) const { return std::uint16_t(bytes[2 * k] | bytes[2 * k + 1] << 8); }
};

// Where a phrase may change a conversion: the codes of the units whose
// target is not the code table's (a bit each), the pairs of neighbouring
// codes in a phrase of which one is such a unit (a filter: a bit per hash),
// and each such unit's context in its phrase (a filter too): the unit with
// the next two codes where it starts the phrase, the two before where it ends
// it, one either side where it is inside (its neighbour alone in a phrase of
// two). A unit no phrase changes gets the table's code whatever the cover, so
// a scan need only cover the stretches that hold a unit the tests let
// through. A view of bits kept elsewhere.
struct Triggers {
    static constexpr int kPairBits = 18, kContextBits = 19;
    static constexpr std::size_t kCodeWords = 65536 / 64, kPairWords = (std::size_t(1) << kPairBits) / 64,
                                 kContextWords = (std::size_t(1) << kContextBits) / 64;
    const std::uint64_t* codes = nullptr;     // kCodeWords
    const std::uint64_t* pairs = nullptr;     // kPairWords
    const std::uint64_t* contexts = nullptr;  // kContextWords

    static std::uint32_t pairHash(std::uint16_t a, std::uint16_t b) {
        return ((std::uint32_t(a) << 16 | b) * 0x9E3779B1u) >> (32 - kPairBits);
    }
    // Where the unit is in its phrase: its context's kind.
    enum Place : std::uint64_t { kFirstOfTwo = 1, kFirst, kLastOfTwo, kLast, kInside };
    static std::uint32_t contextHash(Place place, std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        const std::uint64_t key = std::uint64_t(place) << 48 | std::uint64_t(a) << 32 | std::uint32_t(b) << 16 | c;
        return std::uint32_t((key * 0x9E3779B97F4A7C15u) >> (64 - kContextBits));
    }
    // Into the bits `codes`, `pairs` and `contexts`: unit k of the phrase of
    // `length` units (two or more) that starts at unit `at` of `s` changes
    // the table's code.
    static void add(std::uint64_t* codes, std::uint64_t* pairs, std::uint64_t* contexts, Codes s, std::size_t at,
                    std::size_t length, std::size_t k) {
        const std::uint16_t c = s[at + k];
        codes[c >> 6] |= std::uint64_t(1) << (c & 63);
        auto set = [](std::uint64_t* bits, std::uint32_t h) { bits[h >> 6] |= std::uint64_t(1) << (h & 63); };
        if (k > 0) set(pairs, pairHash(s[at + k - 1], c));
        if (k + 1 < length) set(pairs, pairHash(c, s[at + k + 1]));
        std::uint32_t h;
        if (k == 0)
            h = length == 2 ? contextHash(kFirstOfTwo, c, s[at + 1], 0) : contextHash(kFirst, c, s[at + 1], s[at + 2]);
        else if (k + 1 == length)
            h = length == 2 ? contextHash(kLastOfTwo, 0, s[at], c)
                            : contextHash(kLast, s[at + k - 2], s[at + k - 1], c);
        else
            h = contextHash(kInside, s[at + k - 1], c, s[at + k + 1]);
        set(contexts, h);
    }
    bool code(std::uint16_t c) const { return codes[c >> 6] >> (c & 63) & 1; }
    bool pair(std::uint16_t a, std::uint16_t b) const {
        const std::uint32_t h = pairHash(a, b);
        return pairs[h >> 6] >> (h & 63) & 1;
    }
    // Whether a phrase may change unit `c` between the units `before` and
    // `after` (any codes where there are none): false for most units.
    bool hit(std::uint16_t before, std::uint16_t c, std::uint16_t after) const {
        return code(c) && (pair(before, c) || pair(c, after));
    }
    // Whether a phrase may change unit `c` with the units a, b before it and
    // d, e after it: a sharper test than `hit`, for a unit that passes it.
    // Where there is no unit (before the text, or bytes that are no unit),
    // any code will do: no phrase spans such a place. Where a unit can't be
    // known yet (past what was read), the answer must be taken as true.
    bool context(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, std::uint16_t e) const {
        auto bit = [this](std::uint32_t h) { return contexts[h >> 6] >> (h & 63) & 1; };
        return (bit(contextHash(kInside, b, c, d)) | bit(contextHash(kFirstOfTwo, c, d, 0)) |
                bit(contextHash(kLastOfTwo, 0, b, c)) | bit(contextHash(kFirst, c, d, e)) |
                bit(contextHash(kLast, a, b, c))) != 0;
    }
};

// The dictionary's data and index are views: of the binary form and of
// arrays made from it when the library was built (the built-in
// dictionaries, so that loading one computes nothing and only the pages a
// conversion reads are ever touched), or of storage the dictionary owns,
// filled when it is parsed at run time.
struct Dictionary::Impl {
    std::span<const std::uint8_t> length;  // units of each phrase
    // Of each phrase: among covers of a stretch with as many segments, the
    // one whose phrases weigh the most wins (16 ln of how often the word is
    // written, made by tools/make_phrases.py).
    std::span<const std::uint8_t> weight;
    std::span<const std::uint32_t> offset;  // where its codes start in source/target; one more at the end
    Codes source, target;
    const std::uint8_t* marks = nullptr;  // by unit, a bit each: set where the target is not the code table's
    bool changes(std::size_t k) const { return marks[k >> 3] >> (k & 7) & 1; }
    int maxLength = 0;
    // Counterparts of characters the code table can't convert, sorted by the first.
    std::vector<std::pair<char32_t, char32_t>> extra;
    std::uint32_t extraAt = 0;  // where they start in the binary form
    // By code: the weight of a unit that no phrase of the cover takes, as a
    // phrase's (its character's as a word of its own).
    const std::uint8_t* unitWeight = nullptr;

    static constexpr std::size_t kFirstWords = 65536 / 64;
    // A bit per code that starts some phrase.
    const std::uint64_t* first = nullptr;
    // By code: the units of the longest phrase that starts with it, 0 for none.
    const std::uint8_t* longestFrom = nullptr;
    // By a hash of two codes (startHash of first << 16 | second), the units of
    // the longest phrase that starts with two codes of that hash, 0 for none:
    // small enough to stay in the nearest cache, it tells most places where
    // no phrase starts, or none reaches far enough, before the index below
    // is read.
    static constexpr int kStartBits = 16;
    static std::uint32_t startHash(std::uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kStartBits); }
    const std::uint8_t* longestStart = nullptr;
    // Where the marked units are.
    Triggers triggers;
    // A bit per hash of the two codes of each phrase of two, and of the first
    // three codes of each longer one: most places where no phrase starts are
    // told by two bit tests, without a probe of the table below.
    static constexpr int kFilterBits = 21;
    static constexpr std::size_t kFilterWords = (std::size_t(1) << kFilterBits) / 64;
    const std::uint64_t* filter = nullptr;

    static std::uint32_t pairHash(std::uint16_t first, std::uint16_t second) {
        return ((std::uint32_t(first) << 16 | second) * 0x9E3779B1u) >> (32 - kFilterBits);
    }
    static std::uint32_t tripleHash(std::uint16_t first, std::uint16_t second, std::uint16_t third) {
        const std::uint64_t key = std::uint64_t(first) << 32 | std::uint32_t(second) << 16 | third;
        return std::uint32_t((key * 0x9E3779B97F4A7C15u) >> (64 - kFilterBits));
    }
    // Whether a phrase may start with the codes `first`, `second`, `third`:
    // false for most places where none does.
    bool mayStart(std::uint16_t first, std::uint16_t second, std::uint16_t third) const {
        const std::uint32_t h2 = pairHash(first, second), h3 = tripleHash(first, second, third);
        return ((filter[h2 >> 6] >> (h2 & 63)) | (filter[h3 >> 6] >> (h3 & 63))) & 1;
    }

    // What the matching reads of each phrase, side by side: its length, where
    // its codes start, its third code (0 for a phrase of two) and its weight.
    struct Head {
        std::uint32_t offset;
        std::uint16_t third;
        std::uint8_t length, weight;
    };
    // Open addressing by the first two codes (never 0: no code is below 0x100):
    // the range of phrases that start with them, `count` from `lo`, and the
    // head of the first, heads[lo], in the same cache line (most first two
    // codes start one phrase only).
    struct alignas(16) Slot {
        std::uint32_t key = 0;
        std::uint32_t lo : 24 = 0, count : 8 = 0;
        Head first{};
    };
    std::span<const Slot> slots;
    std::uint32_t slotBits = 0;
    std::span<const Head> heads;

    // By direction (GB2BIG, BIG2GB): whether every source code is a pair the
    // module takes in that direction.
    bool pairsOnly[2] = {false, false};
    // The table entry the marks assume for each source code that some
    // unmarked unit has (that unit's target), by code, ascending; empty, and
    // `entriesKnown` false, where two unmarked units of one code disagree or
    // one assumes the fill code 0x2020. A converter whose table has these
    // entries finds every unit whose target differs from its table's among
    // the marked ones, and can use `triggers` as they are.
    std::span<const std::uint16_t> knownCodes, knownEntries;
    bool entriesKnown = false;

    // What the views point into when the dictionary was parsed at run time.
    struct Storage;
    std::shared_ptr<const Storage> storage;

    bool starts(std::uint16_t code) const { return first[code >> 6] >> (code & 63) & 1; }
    const Slot* find(std::uint32_t key) const {
        if (slots.empty()) return nullptr;
        const std::uint32_t mask = (std::uint32_t(1) << slotBits) - 1;
        for (std::uint32_t h = (key * 0x85EBCA6Bu) >> (32 - slotBits);; h = (h + 1) & mask) {
            if (slots[h].key == key) return &slots[h];
            if (slots[h].key == 0) return nullptr;
        }
    }

    // Every phrase equal to units 0 .. length - 1 of a text of which `avail`
    // units can be read, unit(k) giving unit k (read only below `avail`).
    // Writes them to `out` (room for maxLength) shortest first; returns how many.
    template <class Unit>
    int matches(const Unit& unit, std::size_t avail, Match* out) const;

    // Whether some phrase longer than the text could still match it: its first
    // `avail` units are the text's, and, when `half` is set, the lead byte of
    // its next unit is `halfByte` (a text that ends inside a unit).
    template <class Unit>
    bool open(const Unit& unit, std::size_t avail, bool half, std::uint8_t halfByte) const;
};

// A search that goes along with a cover on codes (the vocabulary's words):
// the cover shows it every unit whose code is a first one and the next
// unit's a second one (the last unit, on the first alone), in order (some
// twice: it skips those it has seen), at least those before the place the
// cover settles. `flags` has a byte per code: kTrigger where the cover's
// dictionary has it in its trigger codes, kFirst, kSecond.
struct Looker {
    static constexpr std::uint8_t kTrigger = 1, kFirst = 2, kSecond = 4;
    const std::uint8_t* flags = nullptr;  // 65536
    virtual void look(std::size_t k) = 0;
    bool shows(const std::uint16_t* codes, std::size_t k, std::size_t n) const {
        return (flags[codes[k]] & kFirst) && (k + 1 == n || (flags[codes[k + 1]] & kSecond));
    }

protected:
    ~Looker() = default;
};

// Cover, showing `looker` the units on its way.
std::size_t CoverLooking(const Dictionary& dictionary, const std::uint16_t* codes, std::size_t n, bool atEnd,
                         std::uint16_t* out, Looker& looker);

// Parses the binary form (see index.cpp) and builds the index; false,
// leaving `impl` empty, when it is malformed. The data is copied unless
// `inPlace`, when it must outlive `impl`.
bool ParseDictionary(std::span<const unsigned char> data, Dictionary::Impl& impl, bool inPlace = false);

// The module's pair tests, by direction: whether it takes the code's two
// bytes (lead << 8 | trail) as a pair.
inline bool TakenPair(Direction direction, std::uint16_t code) {
    return direction == Direction::GB2BIG ? basBIG2GB::grid::isGbPair(code) : basBIG2GB::grid::isBig5Pair(code);
}

namespace detail {
// The binary form the library carries for a direction.
std::span<const unsigned char> BuiltinData(Direction direction);
}  // namespace detail

template <class Unit>
int Dictionary::Impl::matches(const Unit& unit, std::size_t avail, Match* out) const {
    if (avail < 2) return 0;
    const std::uint32_t key = std::uint32_t(unit(0)) << 16 | unit(1);
    const std::uint16_t third = avail >= 3 ? unit(2) : 0;
    if (!mayStart(unit(0), unit(1), third)) return 0;
    const Slot* slot = find(key);
    if (!slot) return 0;
    int found = 0;
    // In order: the phrase of the two units alone (if any), then the longer
    // ones by their third unit, and so on.
    for (std::uint32_t p = slot->lo, end = slot->lo + slot->count; p < end; ++p) {
        const Head& h = p == slot->lo ? slot->first : heads[p];
        if (h.length == 2) {
            out[found++] = {p, 2, h.weight, h.offset};
            continue;
        }
        if (avail < 3 || h.third > third) break;
        if (h.third < third || h.length > avail) continue;
        std::size_t k = 3;
        while (k < h.length && source[h.offset + k] == unit(k)) ++k;
        if (k == h.length) out[found++] = {p, h.length, h.weight, h.offset};
    }
    return found;
}

template <class Unit>
bool Dictionary::Impl::open(const Unit& unit, std::size_t avail, bool half, std::uint8_t halfByte) const {
    if (avail == 0) return half;  // conservative: a lone byte may start anything
    if (!starts(unit(0))) return false;
    // The first phrase not below the text's units (and, with `half`, not below
    // halfByte as the next unit's lead): it is the one to look at, and the one
    // after it when it is the text itself.
    auto less = [&](std::uint32_t p) {  // phrase p sorts before the key
        const std::size_t len = length[p], at = offset[p];
        for (std::size_t k = 0; k < avail; ++k) {
            if (k == len) return true;
            if (source[at + k] != unit(k)) return source[at + k] < unit(k);
        }
        if (!half) return false;
        return len == avail || source[at + avail] < std::uint16_t(halfByte << 8);
    };
    std::uint32_t lo = 0, hi = std::uint32_t(length.size());
    while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        if (less(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    for (std::uint32_t p = lo; p < length.size() && p < lo + 2; ++p) {
        const std::size_t len = length[p], at = offset[p];
        if (len < avail) return false;
        for (std::size_t k = 0; k < avail; ++k)
            if (source[at + k] != unit(k)) return false;
        if (len > avail && (!half || source[at + avail] >> 8 == halfByte)) return true;
    }
    return false;
}

}  // namespace phrases
