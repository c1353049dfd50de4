// A small phrase layer for the facade's tests, so that runs held back across
// chunks, covered in pieces and mapped outside the source set are exercised
// whatever the real dictionary holds: a few phrases (one of six units, so a
// cover holds up to five back), forward maximum matching, and two extra
// characters, one of them beyond the BMP.
#include <phrases/phrases.h>

#include <vector>

namespace phrases {

struct Dictionary::Impl {
    struct Phrase {
        std::vector<std::uint16_t> from, to;
    };
    std::vector<Phrase> phrases;
    int longest = 0;
};

Dictionary::Dictionary(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Dictionary::~Dictionary() = default;

namespace {

std::unique_ptr<Dictionary::Impl> make(std::vector<Dictionary::Impl::Phrase> phrases) {
    auto impl = std::make_unique<Dictionary::Impl>();
    for (const auto& p : phrases) impl->longest = std::max(impl->longest, int(p.from.size()));
    impl->phrases = std::move(phrases);
    return impl;
}

}  // namespace

const Dictionary& Dictionary::Builtin(Direction direction) {
    // 头发 -> 頭髮, 理发 -> 理髮, 头发头发头发 -> 頭髮頭髮頭髮; and back.
    static const Dictionary toBig5(make({
        {{0xCDB7, 0xB7A2}, {0xC059, 0xBE76}},
        {{0xC0ED, 0xB7A2}, {0xB27A, 0xBE76}},
        {{0xCDB7, 0xB7A2, 0xCDB7, 0xB7A2, 0xCDB7, 0xB7A2}, {0xC059, 0xBE76, 0xC059, 0xBE76, 0xC059, 0xBE76}},
    }));
    static const Dictionary toGb(make({
        {{0xC059, 0xBE76}, {0xCDB7, 0xB7A2}},
        {{0xC059, 0xBE76, 0xC059}, {0xCDB7, 0xB7A2, 0xCDB7}},
    }));
    return direction == Direction::GB2BIG ? toBig5 : toGb;
}

std::size_t Dictionary::size() const { return impl_->phrases.size(); }
int Dictionary::maxLength() const { return impl_->longest; }

std::size_t Cover(const Dictionary& dictionary, const std::uint16_t* codes, std::size_t n, bool atEnd,
                  std::uint16_t* out) {
    const auto& d = dictionary.impl();
    std::size_t p = 0;
    while (p < n) {
        // A longer phrase may start here once more units come.
        if (!atEnd && p + std::size_t(d.longest) > n) break;
        const Dictionary::Impl::Phrase* best = nullptr;
        for (const auto& phrase : d.phrases) {
            if (p + phrase.from.size() > n || (best && phrase.from.size() <= best->from.size())) continue;
            if (std::equal(phrase.from.begin(), phrase.from.end(), codes + p)) best = &phrase;
        }
        if (!best) {
            out[p++] = 0;
            continue;
        }
        for (std::uint16_t t : best->to) out[p++] = t;
    }
    return p;
}

namespace {
// Sorted by the first: 丂 U+4E02, 镕 U+9555.
constexpr std::pair<char32_t, char32_t> kExtras[] = {{U'丂', U'\U00020000'}, {U'镕', U'鎔'}};
}  // namespace

std::span<const std::pair<char32_t, char32_t>> ExtraCharacters(Direction direction) {
    if (direction == Direction::GB2BIG) return kExtras;
    return {};
}

char32_t ExtraCharacter(Direction direction, char32_t c) {
    for (const auto& [from, to] : ExtraCharacters(direction))
        if (from == c) return to;
    return c;
}

struct ByteConverter::Impl {
    basBIG2GB::ByteConverter bytes;
};

ByteConverter::ByteConverter(Direction direction, bool, Missing)
    : impl_(new Impl{basBIG2GB::ByteConverter(direction)}) {}
// The legacy pair alone, by the module's byte form (these tests keep the
// tables as loaded).
ByteConverter::ByteConverter(Direction direction, std::span<const std::int16_t>, bool usePhrases, Missing missing)
    : ByteConverter(direction, usePhrases, missing) {}
ByteConverter::~ByteConverter() = default;

bool ByteConverter::ready() const { return impl_->bytes.ready(); }

std::size_t ByteConverter::convert(std::string_view in, bool atEnd, char* out, std::size_t& written, std::uint64_t,
                                   Losses&) const {
    return impl_->bytes.convert(in, atEnd, out, written);
}

std::size_t ByteConverter::lastCut(std::string_view in) const {
    for (std::size_t k = in.size(); k > 0; --k)
        if (static_cast<unsigned char>(in[k - 1]) < 0x80) return k;
    return 0;
}

// No regional vocabulary: a converter that asks for one is refused.
struct Vocabulary::Impl {};
Vocabulary::Vocabulary(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Vocabulary::~Vocabulary() = default;
const Vocabulary* Vocabulary::Builtin(Direction, Region) { return nullptr; }
std::size_t Vocabulary::size() const { return 0; }
Vocabulary::Word Vocabulary::word(std::size_t) const { return {}; }
std::uint16_t Vocabulary::form(std::uint16_t target) const { return target; }
bool Vocabulary::hasForms() const { return false; }

std::size_t CoverWords(const Dictionary& dictionary, const Vocabulary&, const std::uint16_t* codes, std::size_t n,
                       bool atEnd, std::uint16_t* out, std::vector<WordAt>& words) {
    words.clear();
    return Cover(dictionary, codes, n, atEnd, out);
}

struct WordConverter::Impl {};
WordConverter::WordConverter(Direction, std::span<const std::int16_t>, const Vocabulary&, Missing) {}
WordConverter::~WordConverter() = default;
bool WordConverter::ready() const { return false; }
std::size_t WordConverter::convert(std::string_view, bool, std::string&, std::uint64_t, Losses&) const { return 0; }
std::size_t WordConverter::convert(std::string_view, bool, char*, std::size_t& written, std::uint64_t, Losses&) const {
    written = 0;
    return 0;
}
std::size_t WordConverter::lastCut(std::string_view) const { return 0; }

}  // namespace phrases
