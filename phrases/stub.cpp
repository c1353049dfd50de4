// Placeholder until the phrase dictionary exists: no phrases, no extra
// characters, the module's per-character byte form.
#include "phrases.h"

namespace phrases {

// Answers the phrase interfaces with fixed results: one empty dictionary serves both directions,
// and byte conversion is handed to a basBIG2GB::ByteConverter whose direction is set at
// construction.
struct Dictionary::Impl {};

Dictionary::Dictionary(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr needs Impl complete to delete it.
Dictionary::~Dictionary() = default;

const Dictionary& Dictionary::Builtin(Direction) {
    static const Dictionary empty(std::make_unique<Impl>());
    return empty;
}

std::size_t Dictionary::size() const { return 0; }
int Dictionary::maxLength() const { return 0; }

// Settles all n codes whatever the flag for the end says, so none are held back.
std::size_t Cover(const Dictionary&, const std::uint16_t*, std::size_t n, bool, std::uint16_t* out) {
    for (std::size_t k = 0; k < n; ++k) out[k] = 0;
    return n;
}

char32_t ExtraCharacter(Direction, char32_t c) { return c; }

struct ByteConverter::Impl {
    basBIG2GB::ByteConverter bytes;
};

ByteConverter::ByteConverter(Direction direction, bool, Missing)
    : impl_(new Impl{basBIG2GB::ByteConverter(direction == Direction::GB2BIG
                                                  ? basBIG2GB::ByteConverter::Direction::GB2BIG
                                                  : basBIG2GB::ByteConverter::Direction::BIG2GB)}) {}
ByteConverter::~ByteConverter() = default;

bool ByteConverter::ready() const { return impl_->bytes.ready(); }

// Adds nothing to the losses, which keep what the caller had in them.
std::size_t ByteConverter::convert(std::string_view in, bool atEnd, char* out, std::size_t& written, std::uint64_t,
                                   Losses&) const {
    return impl_->bytes.convert(in, atEnd, out, written);
}

// A byte below 0x80 can't lead a pair, so the place after it is a boundary: A4 41 B0 gives 2. With
// no such byte the result is 0, even after whole pairs.
std::size_t ByteConverter::lastCut(std::string_view in) const {
    for (std::size_t k = in.size(); k > 0; --k)
        if (static_cast<unsigned char>(in[k - 1]) < 0x80) return k;
    return 0;
}

}  // namespace phrases
