#include "piece_converter.h"

#include <convert/basBIG2GB.h>

#include <mutex>
#include <string>
#include <utility>

#include "page_buffer.h"
#include "utf8_convert.h"

namespace cli {

namespace {

// The length of the longest prefix of `in` that ends with a byte for which
// `ends` holds; 0 when none does.
template <class Ends>
std::size_t lastAfter(std::string_view in, Ends ends) {
    for (std::size_t k = in.size(); k > 0; --k)
        if (ends(static_cast<unsigned char>(in[k - 1]))) return k;
    return 0;
}

// GB2312 <-> Big5 bytes. Chunks of the size from which the module makes a
// word table per call go through one ByteConverter, made when the first
// such chunk comes and shared by every fork; smaller ones go through the
// chunk forms, so that a small input costs no table at all. Both give the
// same bytes.
class BytePieces final : public PieceConverter {
public:
    struct Shared {
        std::once_flag made;
        std::unique_ptr<basBIG2GB::ByteConverter> converter;
    };

    explicit BytePieces(bool gb) : gb_(gb), shared_(std::make_shared<Shared>()) {}
    BytePieces(bool gb, std::shared_ptr<Shared> shared) : gb_(gb), shared_(std::move(shared)) {}

    std::unique_ptr<PieceConverter> fork() const override { return std::make_unique<BytePieces>(gb_, shared_); }
    std::size_t maxHeld() const override { return 1; }

    // After a byte that never leads a pair the mode takes: it is copied alone
    // or ends a pair, so the next byte starts a unit whatever came before.
    std::size_t lastCut(std::string_view in) const override {
        if (gb_) return lastAfter(in, [](unsigned char b) { return b < 0xA1 || b > 0xF7; });
        return lastAfter(in, [](unsigned char b) { return b < 0xA1 || b == 0xFF; });
    }

    Converted convert(std::string_view in, bool atEnd) override {
        if (in.size() < kTableFrom) {
            small_.clear();
            std::size_t used =
                gb_ ? basBIG2GB::GB2BIGChunk(in, atEnd, small_) : basBIG2GB::BIG2GBChunk(in, atEnd, small_);
            return {used, small_, End::More};
        }
        std::call_once(shared_->made, [&] {
            using Direction = basBIG2GB::ByteConverter::Direction;
            shared_->converter =
                std::make_unique<basBIG2GB::ByteConverter>(gb_ ? Direction::GB2BIG : Direction::BIG2GB);
        });
        char* out = out_.room(in.size() + 1);
        std::size_t written = 0;
        std::size_t used = shared_->converter->convert(in, atEnd, out, written);
        return {used, std::string_view(out, written), End::More};
    }

    void setOffset(std::uint64_t) override {}
    PieceReport takeReport() override { return {}; }

private:
    // From this size on, the chunk forms make a word table per call.
    static constexpr std::size_t kTableFrom = std::size_t(1) << 16;

    bool gb_;
    std::shared_ptr<Shared> shared_;
    std::string small_;
    PageBuffer out_;
};

// UTF-8 text in and out through one Utf8Converter, shared by every fork.
class Utf8Pieces final : public PieceConverter {
public:
    explicit Utf8Pieces(Direction direction) : converter_(std::make_shared<const Utf8Converter>(direction)) {}
    explicit Utf8Pieces(std::shared_ptr<const Utf8Converter> converter) : converter_(std::move(converter)) {}

    std::unique_ptr<PieceConverter> fork() const override { return std::make_unique<Utf8Pieces>(converter_); }
    std::size_t maxHeld() const override { return 3; }

    // After an ASCII byte: a character of its own, and never part of a run of
    // CJK characters.
    std::size_t lastCut(std::string_view in) const override {
        return lastAfter(in, [](unsigned char b) { return b < 0x80; });
    }

    Converted convert(std::string_view in, bool atEnd) override {
        out_.clear();
        const Utf8Converter::Result r = converter_->convert(in, atEnd, out_);
        if (r.invalid && !report_.invalid) report_.invalid = offset_ + r.used;
        offset_ += r.used;
        return {r.used, out_, r.invalid ? End::Invalid : End::More};
    }

    void setOffset(std::uint64_t offset) override { offset_ = offset; }
    PieceReport takeReport() override { return std::exchange(report_, {}); }

private:
    std::shared_ptr<const Utf8Converter> converter_;
    std::string out_;
    std::uint64_t offset_ = 0;
    PieceReport report_;
};

// The Big5 check: no output; decided at the first Big5 character.
class CheckPieces final : public PieceConverter {
public:
    std::unique_ptr<PieceConverter> fork() const override { return std::make_unique<CheckPieces>(); }
    std::size_t maxHeld() const override { return 1; }

    // After a byte that can't lead a double-byte character: it is a character
    // of its own or ends one.
    std::size_t lastCut(std::string_view in) const override {
        return lastAfter(in, [](unsigned char b) { return b < 0x81 || b == 0xFF; });
    }

    Converted convert(std::string_view in, bool atEnd) override {
        bool found = false;
        const std::size_t used = basBIG2GB::CheckBIGChunk(in, atEnd, found);
        report_.big5 = report_.big5 || found;
        return {used, {}, found ? End::Decided : End::More};
    }

    void setOffset(std::uint64_t) override {}
    PieceReport takeReport() override { return std::exchange(report_, {}); }

private:
    PieceReport report_;
};

}  // namespace

std::unique_ptr<PieceConverter> MakePieceConverter(Mode mode) {
    switch (mode) {
        case Mode::GB2BIG: return std::make_unique<BytePieces>(true);
        case Mode::BIG2GB: return std::make_unique<BytePieces>(false);
        case Mode::Utf8GB2BIG: return std::make_unique<Utf8Pieces>(Direction::GB2BIG);
        case Mode::Utf8BIG2GB: return std::make_unique<Utf8Pieces>(Direction::BIG2GB);
        case Mode::Check: return std::make_unique<CheckPieces>();
    }
    return nullptr;
}

}  // namespace cli
