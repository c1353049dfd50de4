// The library's facade: any options and any bytes. The stream cut into
// arbitrary chunks (each passed after what the last call left over, into a
// buffer of exactly maxOutput bytes), fed in chunks, or cut where lastCut
// allows and converted in pieces, gives the output, status and losses of the
// whole; UTF-8 output is well-formed; the legacy pair by character with
// spaces is the module's byte form.
//
// Input: the options (bit 0 the direction, bits 1-2 the input encoding, bits
// 3-4 the output encoding modulo 3, bit 5 by character, bits 6-7 Missing),
// the number of cut sizes (0-15), the cut sizes (1 to 80 bytes, cycled),
// then the stream.
#include <convert/basBIG2GB.h>
#include <duvaline/duvaline.h>

#include <algorithm>
#include <vector>

#include "fuzz_support.h"

namespace {

using duvaline::Converter;
using duvaline::Encoding;
using duvaline::Losses;
using duvaline::Status;

// Each way of converting the stream fills one of these, so same() can compare them. A default
// Status has to count as success: the feeding loop tests fed.status before any call has set it.
struct Outcome {
    std::string out;
    Status status;
    Losses losses;
};

// With a count of zero on both sides, offset and character are ignored, since no loss gave them a
// meaning.
bool sameLoss(const duvaline::Loss& a, const duvaline::Loss& b) {
    return a.count == b.count && (a.count == 0 || (a.offset == b.offset && a.character == b.character));
}

bool same(const Outcome& a, const Outcome& b) {
    return a.out == b.out && a.status.kind == b.status.kind && a.status.offset == b.status.offset &&
           sameLoss(a.losses.noCounterpart, b.losses.noCounterpart) &&
           sameLoss(a.losses.outsideSource, b.losses.outsideSource) &&
           sameLoss(a.losses.unencodable, b.losses.unencodable);
}

// Strict check: overlong forms, surrogates and values above U+10FFFF are refused, as is a sequence
// cut off by the end. An empty string passes.
bool wellFormedUtf8(std::string_view s) {
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        const unsigned b0 = at(i);
        // Length 0 marks bytes that can't start a character: 0x80 to 0xC1 and 0xF5 to 0xFF.
        const std::size_t len = b0 < 0x80                  ? 1
                                : b0 >= 0xC2 && b0 <= 0xDF ? 2
                                : b0 >= 0xE0 && b0 <= 0xEF ? 3
                                : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                                           : 0;
        // Has to come before the loop below, which reads up to s[i + len - 1] without a bounds
        // test of its own.
        if (len == 0 || i + len > s.size()) return false;
        // Only the second byte has a narrowed range. E0 80 would be overlong, ED A0 would start
        // the surrogate U+D800, F0 80 would be overlong and F4 90 would pass U+10FFFF.
        unsigned lo = 0x80, hi = 0xBF;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned b = at(i + k);
            if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t bits = in.u8();
    static const Encoding kFrom[] = {Encoding::Gb2312, Encoding::Gbk, Encoding::Big5, Encoding::Utf8};
    static const Encoding kTo[] = {Encoding::Gb2312, Encoding::Big5, Encoding::Utf8};
    // Shifts bind tighter than &. For bits 0x2C, bit 0 is clear (ToTraditional), 0x2C >> 1 & 3 is
    // 2 (Big5 in), 0x2C >> 3 & 3 is 1 (Big5 out), bit 5 turns byCharacter on and the top two bits
    // give Missing 0. An output index of 3 wraps to Gb2312.
    const duvaline::Options o{bits & 1 ? duvaline::Direction::ToSimplified : duvaline::Direction::ToTraditional,
                              kFrom[bits >> 1 & 3], kTo[(bits >> 3 & 3) % 3], bool(bits & 32),
                              duvaline::Missing(bits >> 6)};
    const std::size_t cutCount = in.u8() % 16;
    const std::string_view sizes = in.rest().substr(0, cutCount);
    // Steps past the sizes viewed above so that the stream starts after them. It counts
    // sizes.size(), which is below cutCount when the input ends early.
    for (std::size_t k = 0; k < sizes.size(); ++k) in.u8();
    const std::string_view stream = in.rest();
    // Gives 1 to 80, never 0, so the loops below advance: byte 79 gives 80, byte 80 gives 1.
    // Without sizes, one cut exceeds the stream and takes it whole. k lives on between the
    // sections below, so each goes on in the cycle where the previous one stopped.
    auto cut = [&, k = std::size_t(0)]() mutable {
        return sizes.empty() ? stream.size() + 1 : 1 + static_cast<unsigned char>(sizes[k++ % sizes.size()]) % 80;
    };

    const bool bad = o.missing == duvaline::Missing::Keep && *o.to != Encoding::Utf8;
    FUZZ_CHECK((Converter(o).status().kind == Status::BadOptions) == bad, "only Keep into GB2312 or Big5 is refused");
    const duvaline::Result r = duvaline::Convert(stream, o);
    const Outcome whole{r.text, r.status, r.losses};
    if (bad) {
        FUZZ_CHECK(r.status.kind == Status::BadOptions && r.text.empty(), "bad options convert nothing");
        return 0;
    }
    FUZZ_CHECK(r.status || r.status.kind == Status::InvalidInput, "conversions fail only on ill-formed UTF-8");
    FUZZ_CHECK(r.status || *o.from == Encoding::Utf8, "GB2312, GBK and Big5 input never fails");
    // Not tied to the status, so text produced before an InvalidInput must be well-formed as well.
    if (*o.to == Encoding::Utf8) FUZZ_CHECK(wellFormedUtf8(r.text), "UTF-8 output is well-formed");
    const bool legacyPair = (bits & 1) ? (*o.from == Encoding::Big5 && *o.to == Encoding::Gb2312)
                                       : (*o.from == Encoding::Gb2312 && *o.to == Encoding::Big5);
    // Missing::Keep can't get here: both outputs of the pair are legacy encodings, for which Keep
    // has already returned as bad options.
    if (legacyPair && o.byCharacter && o.missing != duvaline::Missing::Mark)
        FUZZ_CHECK(r.text == ((bits & 1) ? basBIG2GB::BIG2GBBytes(stream) : basBIG2GB::GB2BIGBytes(stream)),
                   "the legacy pair by character is the module's byte form");

    // In chunks, into buffers of exactly the room asked for.
    {
        Converter c(o);
        Outcome chunks;
        std::string held;
        std::size_t pos = 0;
        // Tests the end inside the loop, so an empty stream still gets one call with atEnd set.
        for (;;) {
            const std::size_t take = std::min(cut(), stream.size() - pos);
            held.append(stream.substr(pos, take));
            pos += take;
            const bool atEnd = pos == stream.size();
            std::vector<char> buffer(c.maxOutput(held.size()));
            std::size_t written = 0;
            const Converter::Progress p = c.convert(held, atEnd, buffer.data(), written);
            FUZZ_CHECK(written <= buffer.size(), "convert writes within maxOutput");
            // Appended before the status is looked at, because whole.out also holds what was
            // converted ahead of a failure.
            chunks.out.append(buffer.data(), written);
            if (!p.status) {
                chunks.status = p.status;
                break;
            }
            // Unused bytes stay at the front for the next chunk: with 10 held and 9 used, the last
            // one precedes the newly appended bytes.
            held.erase(0, p.used);
            if (atEnd) {
                FUZZ_CHECK(held.empty(), "everything is used at the end");
                break;
            }
            FUZZ_CHECK(held.size() <= duvaline::kMaxHeld, "at most kMaxHeld bytes are left over");
        }
        chunks.losses = c.losses();
        FUZZ_CHECK(same(whole, chunks), "the stream in chunks converts as the whole");
    }

    // Fed in chunks.
    {
        Converter c(o);
        Outcome fed;
        for (std::size_t pos = 0; pos < stream.size() && fed.status;) {
            const std::size_t take = std::min(cut(), stream.size() - pos);
            fed.out += c.feed(stream.substr(pos, take), &fed.status);
            pos += take;
        }
        // Skipped after a failure, so the failing status and its offset stay as feed reported
        // them. For an empty stream this is the only call made.
        if (fed.status) fed.out += c.finish(&fed.status);
        fed.losses = c.losses();
        FUZZ_CHECK(same(whole, fed), "the stream fed in chunks converts as the whole");
    }

    // In pieces ending where lastCut says, each converted whole on its own.
    {
        const Converter probe(o);
        Outcome pieces;
        for (std::size_t pos = 0; pos < stream.size();) {
            const std::string_view window = stream.substr(pos, std::min<std::size_t>(cut(), stream.size() - pos));
            std::size_t length = probe.lastCut(window);
            // A length of 0 means the window has no place to cut, so the whole remainder becomes
            // one piece. So does a window that reaches the end. Either way length is above 0 and
            // the loop ends.
            if (length == 0 || window.size() == stream.size() - pos) length = stream.size() - pos;
            FUZZ_CHECK(length <= stream.size() - pos, "lastCut stays within its input");
            Converter c(o);
            // Each piece has a fresh converter, so it's told where it starts; otherwise offsets
            // would count from the piece and differ from those of the whole.
            c.setOffset(pos);
            const Converter::Progress p = c.convert(stream.substr(pos, length), true, pieces.out);
            // Merged ahead of the status test so that losses met before a failure in this piece
            // are counted too.
            pieces.losses.merge(c.losses());
            if (!p.status) {
                pieces.status = p.status;
                break;
            }
            pos += length;
        }
        FUZZ_CHECK(same(whole, pieces), "pieces cut at lastCut convert as the whole");
    }
    return 0;
}
