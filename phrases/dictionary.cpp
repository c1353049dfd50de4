// The binary form of a dictionary, little-endian, as tools/make_phrases.py
// writes it:
//   "DVPH", version 3 (u16), direction (u16: 0 GB2BIG, 1 BIG2GB),
//   phrase count P (u32), unit count U (u32), extra count X (u32);
//   P lengths (u8, 2-255 each, summing to U), zeros to a multiple of 4;
//   P weights (u8), zeros to a multiple of 4;
//   U marks, a bit each (bit k % 8 of byte k / 8), set where the unit's
//   target is not what the code table gives; zeros to a multiple of 4;
//   U source codes (u16), the phrases one after the other in ascending order;
//   U target codes (u16), unit for unit; zeros to a multiple of 4;
//   X pairs (u32 character, u32 counterpart), ascending by character;
//   a count S (u32) and S weights of characters alone (u16 code, u8 weight,
//   u8 0), ascending by code.
// At most 255 phrases may share their first two codes.
//
// The built-in dictionaries are read in place, with the index made when the
// library was built (by index.cpp's code, run by index_image.cpp); a cross
// build, which can't run what it builds, makes it on first use instead.
#include "dictionary.h"

#include <algorithm>
#include <memory>

namespace phrases {

namespace {

#include "big2gb_data.inc"
#include "gb2big_data.inc"

#if DUVALINE_PHRASE_INDEX
// The index of each built-in dictionary, made when the library was built.
#include "big2gb_index.inc"
#include "gb2big_index.inc"
#endif

std::unique_ptr<Dictionary::Impl> loadBuiltin(Direction d) {
    auto impl = std::make_unique<Dictionary::Impl>();
#if DUVALINE_PHRASE_INDEX
    if (d == Direction::GB2BIG)
        LoadGB2BIG(*impl, kGB2BIGData);
    else
        LoadBIG2GB(*impl, kBIG2GBData);
#else
    // Built-in data that fails to parse (never, the tests see to it) leaves
    // an empty dictionary: the module's conversion, character by character.
    ParseDictionary(detail::BuiltinData(d), *impl, true);
#endif
    return impl;
}

}  // namespace

namespace detail {
std::span<const unsigned char> BuiltinData(Direction direction) {
    return direction == Direction::GB2BIG ? std::span<const unsigned char>(kGB2BIGData)
                                          : std::span<const unsigned char>(kBIG2GBData);
}
}  // namespace detail

Dictionary::Dictionary(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Dictionary::~Dictionary() = default;

const Dictionary& Dictionary::Builtin(Direction direction) {
    // Each loaded on its first use only.
    if (direction == Direction::GB2BIG) {
        static const Dictionary gb2big(loadBuiltin(Direction::GB2BIG));
        return gb2big;
    }
    static const Dictionary big2gb(loadBuiltin(Direction::BIG2GB));
    return big2gb;
}

std::unique_ptr<Dictionary> Dictionary::Parse(std::span<const unsigned char> data) {
    auto impl = std::make_unique<Impl>();
    if (!ParseDictionary(data, *impl)) return nullptr;
    return std::make_unique<Dictionary>(std::move(impl));
}

std::size_t Dictionary::size() const { return impl_->length.size(); }
int Dictionary::maxLength() const { return impl_->maxLength; }

std::span<const std::pair<char32_t, char32_t>> ExtraCharacters(Direction direction) {
    return Dictionary::Builtin(direction).impl().extra;
}

char32_t ExtraCharacter(Direction direction, char32_t c) {
    const auto& extra = Dictionary::Builtin(direction).impl().extra;
    auto it = std::lower_bound(extra.begin(), extra.end(), c, [](const auto& e, char32_t v) { return e.first < v; });
    return it != extra.end() && it->first == c ? it->second : c;
}

}  // namespace phrases
