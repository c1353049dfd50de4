// The phrase layer's byte form over arbitrary bytes: it never reads past the
// end; its output has the per-character output's length and equals it
// wherever no phrase matched; without phrases it is the module's output; a
// stream cut anywhere, or in the pieces lastCut gives, converts as the whole.
//
// With a regional vocabulary (Taiwan words, or mainland words for BIG2GB),
// whose output may be longer or shorter: a stream cut anywhere, or in the
// pieces its lastCut gives, converts as the whole.
//
// Input: flags (bit 0: BIG2GB, bit 1: the mark for characters without
// counterpart, bit 2: phrase-dense text, bit 3: the vocabulary too, bits 4-7:
// number of cut sizes), the cut sizes, then the text. Phrase-dense, each byte
// below 0x20 of the text and the byte after it name a phrase of the
// dictionary (with the vocabulary, every second one a word of it) whose
// source is put there instead.
#include <convert/basBIG2GB.h>
#include <phrases/dictionary.h>
#include <phrases/phrases.h>

#include <memory>
#include <vector>

#include "fuzz_support.h"

namespace {

using phrases::ByteConverter;
using phrases::Direction;
using phrases::Losses;
using phrases::Missing;

struct Run {
    std::string out;
    Losses losses;
};

bool same(const Losses& a, const Losses& b) {
    auto eq = [](const phrases::Loss& x, const phrases::Loss& y) {
        return x.count == y.count && x.offset == y.offset && x.character == y.character;
    };
    return eq(a.noCounterpart, b.noCounterpart) && eq(a.outsideSource, b.outsideSource);
}

// The input copied to a buffer of its own size, so that a read past its end
// is caught by the sanitizer.
Run convert(const ByteConverter& c, std::string_view in, bool atEnd, std::uint64_t offset,
            std::size_t* used = nullptr) {
    std::unique_ptr<char[]> copy(new char[in.size() + 1]);
    std::copy(in.begin(), in.end(), copy.get());
    std::string out(in.size() + 1, '\0');
    Run r;
    std::size_t written = 0;
    const std::size_t u =
        c.convert(std::string_view(copy.get(), in.size()), atEnd, out.data(), written, offset, r.losses);
    FUZZ_CHECK(u <= in.size() && written <= in.size(), "a prefix is converted");
    FUZZ_CHECK(!atEnd || u == in.size(), "atEnd converts everything");
    out.resize(written);
    r.out = std::move(out);
    if (used) *used = u;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t flags = in.u8();
    const Direction d = flags & 1 ? Direction::BIG2GB : Direction::GB2BIG;
    const Missing missing = flags & 2 ? Missing::Mark : Missing::Spaces;
    const std::string_view sizes = in.rest().substr(0, flags >> 4);
    for (std::size_t k = 0; k < sizes.size(); ++k) in.u8();
    std::string text(in.rest());
    const auto& dict = phrases::Dictionary::Builtin(d).impl();
    const phrases::Vocabulary* vocabulary =
        flags & 8 ? phrases::Vocabulary::Builtin(
                        d, d == Direction::GB2BIG ? phrases::Region::Taiwan : phrases::Region::Mainland)
                  : nullptr;
    if ((flags & 4) && !dict.length.empty()) {
        std::string dense;
        for (std::size_t k = 0; k < text.size(); ++k) {
            const auto b = static_cast<unsigned char>(text[k]);
            if (b >= 0x20 || k + 1 == text.size()) {
                dense += char(b);
                continue;
            }
            const std::size_t name = std::size_t(b) << 8 | static_cast<unsigned char>(text[++k]);
            if (vocabulary && vocabulary->size() && name % 2) {
                for (std::uint16_t code : vocabulary->word(name / 2 % vocabulary->size()).source)
                    dense += char(code >> 8), dense += char(code & 0xFF);
                continue;
            }
            const std::size_t p = name * 7919 % dict.length.size();
            for (std::size_t u = 0; u < dict.length[p]; ++u) {
                const std::uint16_t code = dict.source[dict.offset[p] + u];
                dense += char(code >> 8), dense += char(code & 0xFF);
            }
        }
        text = dense;
    }

    static const ByteConverter gbPhrases(Direction::GB2BIG, true, Missing::Spaces),
        gbMark(Direction::GB2BIG, true, Missing::Mark), big5Phrases(Direction::BIG2GB, true, Missing::Spaces),
        big5Mark(Direction::BIG2GB, true, Missing::Mark), gbPlain(Direction::GB2BIG, false),
        big5Plain(Direction::BIG2GB, false);
    const bool gb = d == Direction::GB2BIG;
    const ByteConverter& converter =
        gb ? (missing == Missing::Mark ? gbMark : gbPhrases) : (missing == Missing::Mark ? big5Mark : big5Phrases);
    const std::string module = gb ? basBIG2GB::GB2BIGBytes(text) : basBIG2GB::BIG2GBBytes(text);
    const Run whole = convert(converter, text, true, 0);
    FUZZ_CHECK(convert(gb ? gbPlain : big5Plain, text, true, 0).out == module, "without phrases: the module's output");
    FUZZ_CHECK(whole.out.size() == module.size(), "the per-character output's length");

    // Bytes a phrase could have changed: those of every occurrence at a unit
    // boundary, with the pairs the mark may replace.
    if (converter.ready()) {
        std::vector<bool> may(text.size(), false);
        auto* b = reinterpret_cast<const unsigned char*>(text.data());
        phrases::Match matches[256];
        for (std::size_t i = 0; i + 1 < text.size();) {
            const unsigned lead = b[i], trail = b[i + 1];
            const bool taken = gb ? lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE
                                  : lead >= 0xA1 && lead <= 0xFE &&
                                        ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE));
            if (!taken) {
                ++i;
                continue;
            }
            if (missing == Missing::Mark) may[i] = may[i + 1] = true;
            const unsigned char* at = b + i;
            auto unit = [at](std::size_t m) { return std::uint16_t(at[2 * m] << 8 | at[2 * m + 1]); };
            const int found = dict.matches(unit, (text.size() - i) / 2, matches);
            for (int m = 0; m < found; ++m)
                for (std::size_t k = 0; k < 2 * matches[m].length; ++k) may[i + k] = true;
            i += 2;
        }
        for (std::size_t k = 0; k < module.size(); ++k)
            FUZZ_CHECK(whole.out[k] == module[k] || may[k], "equal to the module's output where no phrase matched");
    }

    // In chunks of the sizes given, left-overs passed again.
    if (!sizes.empty()) {
        fuzz::Cuts cuts(sizes, 64);
        Run chunked;
        std::string pending;
        std::size_t at = 0;
        std::uint64_t offset = 0;
        while (true) {
            const std::size_t take = std::min(cuts.next(text.size() - at), text.size() - at);
            pending.append(text, at, take);
            at += take;
            const bool atEnd = at == text.size();
            std::size_t used = 0;
            Run r = convert(converter, pending, atEnd, offset, &used);
            chunked.out += r.out;
            chunked.losses.merge(r.losses);
            offset += used;
            pending.erase(0, used);
            FUZZ_CHECK(pending.size() <= 2 * (phrases::kMaxHold + 256) + 64, "what is held back stays bounded");
            if (atEnd) break;
        }
        FUZZ_CHECK(chunked.out == whole.out, "chunked gives the whole's output");
        FUZZ_CHECK(same(chunked.losses, whole.losses), "chunked gives the whole's losses");
    }

    // Pieces cut where lastCut says, each converted alone.
    Run pieces;
    std::size_t at = 0;
    std::size_t window = 1 + (sizes.empty() ? 16 : static_cast<unsigned char>(sizes[0]));
    while (at < text.size()) {
        std::string_view rest = std::string_view(text).substr(at);
        std::size_t cut = converter.lastCut(rest.substr(0, window));
        if (cut == 0) cut = rest.size() <= window ? rest.size() : converter.lastCut(rest);
        if (cut == 0) cut = rest.size();
        FUZZ_CHECK(cut <= rest.size(), "lastCut is a prefix");
        Run r = convert(converter, rest.substr(0, cut), true, at);
        pieces.out += r.out;
        pieces.losses.merge(r.losses);
        at += cut;
    }
    FUZZ_CHECK(pieces.out == whole.out, "pieces cut at lastCut give the whole's output");
    FUZZ_CHECK(same(pieces.losses, whole.losses), "pieces cut at lastCut give the whole's losses");

    if (vocabulary) {
        const phrases::WordConverter words(d, *vocabulary, missing);
        Run all;
        FUZZ_CHECK(words.convert(text, true, all.out, 0, all.losses) == text.size(), "atEnd converts everything");
        if (!sizes.empty()) {
            fuzz::Cuts cuts(sizes, 64);
            Run chunked;
            std::string pending;
            std::size_t from = 0;
            std::uint64_t offset = 0;
            while (true) {
                const std::size_t take = std::min(cuts.next(text.size() - from), text.size() - from);
                pending.append(text, from, take);
                from += take;
                const bool atEnd = from == text.size();
                const std::size_t used = words.convert(pending, atEnd, chunked.out, offset, chunked.losses);
                FUZZ_CHECK(used <= pending.size(), "a prefix is converted");
                offset += used;
                pending.erase(0, used);
                if (atEnd) break;
            }
            FUZZ_CHECK(chunked.out == all.out, "with words, chunked gives the whole's output");
            FUZZ_CHECK(same(chunked.losses, all.losses), "with words, chunked gives the whole's losses");
        }
        Run cut;
        for (std::size_t from = 0; from < text.size();) {
            std::string_view rest = std::string_view(text).substr(from);
            std::size_t c = words.lastCut(rest.substr(0, window));
            if (c == 0) c = rest.size() <= window ? rest.size() : words.lastCut(rest);
            if (c == 0) c = rest.size();
            FUZZ_CHECK(c <= rest.size(), "lastCut is a prefix");
            Losses l;
            words.convert(rest.substr(0, c), true, cut.out, from, l);
            cut.losses.merge(l);
            from += c;
        }
        FUZZ_CHECK(cut.out == all.out, "with words, pieces cut at lastCut give the whole's output");
        FUZZ_CHECK(same(cut.losses, all.losses), "with words, pieces cut at lastCut give the whole's losses");
    }
    return 0;
}
