// GB2BIG, BIG2GB and CheckBIG over arbitrary host text and bytes, held
// against a plain walk of the conversion rules, against the byte scan of the
// text's bytes (which the host-text routines skip where they can), and
// against their byte and chunked forms.
//
// Input: flags (bits 0-2: table entries to overwrite, bit 3: tables that fail
// to load, bits 4-6: number of cut sizes, bit 7: the text and bytes repeated
// past the sizes from which the routines make tables for large inputs,
// checked too), then 4 bytes per overwritten entry
// (index over GBOrder then BIG5Order, value), the cut sizes, and the text:
// its bytes as code page 936 bytes and, read as UTF-16 units, as host text.
#include <codepage/codepage.h>
#include <convert/basBIG2GB.h>
#include <convert/by_scan.h>
#include <resources/resources.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "fuzz_support.h"

namespace {

using namespace basBIG2GB;

struct Tables {
    std::int16_t gb[kGBCount];
    std::int16_t big5[kBIG5Count];
};

// The tables every case starts from: the shipped ones when this program
// carries them, else filled from a seed so the properties still see real
// codes, fill codes, single-byte and undecodable entries.
const Tables& startTables() {
    static const Tables tables = [] {
        Tables t{};
        InitDATA();
        if (DataReady) {
            std::memcpy(t.gb, GBOrder, sizeof t.gb);
            std::memcpy(t.big5, BIG5Order, sizeof t.big5);
            return t;
        }
        std::uint32_t x = 0x9E3779B9u;
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        };
        for (std::span<std::int16_t> table : {std::span<std::int16_t>(t.gb), std::span<std::int16_t>(t.big5)})
            for (auto& e : table) {
                std::uint32_t r = next();
                // Mostly double-byte codes, some 0x2020 and some anything.
                e = std::int16_t(r % 8 == 0 ? 0x2020 : r % 8 == 1 ? (r >> 8) : (0x8140 + (r >> 8) % 0x7EBF));
            }
        return t;
    }();
    return tables;
}

// The conversion rules walked one step at a time, from their statement
// rather than from the module's scanner.
struct Rules {
    bool gb;  // GB2BIG, else BIG2GB
    bool taken(unsigned lead, unsigned trail, int& pos) const {
        if (gb) {
            pos = 94 * (int(lead) - 161) + (int(trail) - 161);
            return lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE && pos >= 0 && pos <= 8177;
        }
        if (trail >= 0x40 && trail <= 0x7E)
            pos = 157 * (int(lead) - 161) + (int(trail) - 64);
        else if (trail >= 0xA1 && trail <= 0xFE)
            pos = 157 * (int(lead) - 161) + 63 + (int(trail) - 161);
        else
            pos = 0;
        bool test = lead >= 0xA1 && ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE));
        return test && pos >= 0 && pos <= 14757;
    }
    std::u16string convert(std::u16string_view text) const {
        const std::int16_t* table = gb ? GBOrder : BIG5Order;
        std::string bytes = codepage::ToAnsi(text);
        std::u16string out;
        std::size_t i = 0;
        while (i < bytes.size()) {
            unsigned lead = static_cast<unsigned char>(bytes[i]);
            int pos = 0;
            if (i + 1 < bytes.size() && taken(lead, static_cast<unsigned char>(bytes[i + 1]), pos)) {
                out += codepage::AnsiChr(table[pos]);
                i += 2;
            } else {
                out += codepage::AnsiChr(int(lead));
                i += 1;
            }
        }
        return out;
    }
};

bool referenceCheckBIG(std::u16string_view text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        std::string bytes = codepage::ToAnsi(text.substr(k, 1));
        if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[1]) >= 0x40 &&
            static_cast<unsigned char>(bytes[1]) <= 0x7E)
            return true;
    }
    return false;
}

using ChunkFn = std::size_t (*)(std::string_view, bool, std::string&);

// Feeds `bytes` to a chunk routine in pieces cut as `cuts` says, carrying the
// unconsumed tail to the front of the next piece.
std::string chunked(ChunkFn fn, std::string_view bytes, fuzz::Cuts cuts) {
    std::string out, pending;
    std::size_t pos = 0;
    for (;;) {
        std::size_t size = std::min(cuts.next(bytes.size() - pos), bytes.size() - pos);
        pending.append(bytes.substr(pos, size));
        pos += size;
        bool atEnd = pos == bytes.size();
        std::size_t used = fn(pending, atEnd, out);
        FUZZ_CHECK(used <= pending.size(), "a chunk routine consumes no more than it is given");
        pending.erase(0, used);
        if (atEnd) {
            FUZZ_CHECK(pending.empty(), "the last chunk is consumed whole");
            return out;
        }
        FUZZ_CHECK(pending.size() <= 1, "a chunk routine leaves at most one byte unconsumed");
    }
}

bool chunkedCheck(std::string_view bytes, fuzz::Cuts cuts) {
    std::string pending;
    std::size_t pos = 0;
    bool found = false;
    for (;;) {
        std::size_t size = std::min(cuts.next(bytes.size() - pos), bytes.size() - pos);
        pending.append(bytes.substr(pos, size));
        pos += size;
        bool atEnd = pos == bytes.size();
        std::size_t used = CheckBIGChunk(pending, atEnd, found);
        FUZZ_CHECK(used <= pending.size(), "CheckBIGChunk consumes no more than it is given");
        if (found || atEnd) return found;
        pending.erase(0, used);
        FUZZ_CHECK(pending.size() <= 1, "CheckBIGChunk leaves at most one byte unconsumed");
    }
}

// `piece` repeated to at least `size` elements (nothing when it is empty).
template <class String>
String repeated(const String& piece, std::size_t size) {
    String out;
    if (!piece.empty())
        while (out.size() < size) out += piece;
    return out;
}

// The same properties for inputs long enough for the tables the routines
// make for large inputs.
void checkLong(std::string_view bytes, std::u16string_view text) {
    const std::u16string longText = repeated(std::u16string(text), 2048);
    FUZZ_CHECK(GB2BIG(longText) == detail::GB2BIGByScan(longText), "GB2BIG of a long text equals the scan");
    FUZZ_CHECK(BIG2GB(longText) == detail::BIG2GBByScan(longText), "BIG2GB of a long text equals the scan");
    // In pieces too small for those tables, the byte forms take another road.
    const std::string longBytes = repeated(std::string(bytes), 4096);
    const fuzz::Cuts small("\xFF", 255);
    FUZZ_CHECK(GB2BIGBytes(longBytes) == chunked(GB2BIGChunk, longBytes, small),
               "GB2BIGBytes of long bytes equals GB2BIGChunk in small pieces");
    FUZZ_CHECK(BIG2GBBytes(longBytes) == chunked(BIG2GBChunk, longBytes, small),
               "BIG2GBBytes of long bytes equals BIG2GBChunk in small pieces");
}

void checkReady(std::string_view bytes, std::u16string_view text, const fuzz::Cuts& cuts, bool alsoLong) {
    const Rules gb{true}, big5{false};
    FUZZ_CHECK(GB2BIG(text) == gb.convert(text), "GB2BIG follows the conversion rules");
    FUZZ_CHECK(BIG2GB(text) == big5.convert(text), "BIG2GB follows the conversion rules");
    FUZZ_CHECK(GB2BIG(text) == detail::GB2BIGByScan(text), "GB2BIG unit by unit equals the scan of the bytes");
    FUZZ_CHECK(BIG2GB(text) == detail::BIG2GBByScan(text), "BIG2GB unit by unit equals the scan of the bytes");
    if (alsoLong) checkLong(bytes, text);
    FUZZ_CHECK(codepage::ToAnsi(GB2BIG(text)) == GB2BIGBytes(codepage::ToAnsi(text)),
               "ToAnsi(GB2BIG(t)) == GB2BIGBytes(ToAnsi(t))");
    FUZZ_CHECK(codepage::ToAnsi(BIG2GB(text)) == BIG2GBBytes(codepage::ToAnsi(text)),
               "ToAnsi(BIG2GB(t)) == BIG2GBBytes(ToAnsi(t))");
    std::u16string decoded = codepage::FromAnsi(bytes);
    FUZZ_CHECK(codepage::ToAnsi(GB2BIG(decoded)) == GB2BIGBytes(bytes), "GB2BIGBytes(b) is GB2BIG of b's text");
    FUZZ_CHECK(codepage::ToAnsi(BIG2GB(decoded)) == BIG2GBBytes(bytes), "BIG2GBBytes(b) is BIG2GB of b's text");
    FUZZ_CHECK(chunked(GB2BIGChunk, bytes, cuts) == GB2BIGBytes(bytes), "GB2BIGChunk in pieces equals the whole");
    FUZZ_CHECK(chunked(BIG2GBChunk, bytes, cuts) == BIG2GBBytes(bytes), "BIG2GBChunk in pieces equals the whole");
    FUZZ_CHECK(DataReady, "conversions leave loaded tables loaded");
}

// Tables that can't be loaded: every conversion gives its input back and
// tries the load again.
void checkUnloadable(std::string_view bytes, std::u16string_view text, const fuzz::Cuts& cuts) {
    static const unsigned char odd[1] = {0x20};
    resources::Registration broken("INS", 101, odd);
    InitDATA();
    FUZZ_CHECK(!DataReady, "an odd-length resource 101 fails the load");
    FUZZ_CHECK(GB2BIG(text) == text, "GB2BIG returns its input while the tables can't load");
    FUZZ_CHECK(BIG2GB(text) == text, "BIG2GB returns its input while the tables can't load");
    FUZZ_CHECK(GB2BIGBytes(bytes) == bytes, "GB2BIGBytes returns its input while the tables can't load");
    FUZZ_CHECK(BIG2GBBytes(bytes) == bytes, "BIG2GBBytes returns its input while the tables can't load");
    FUZZ_CHECK(chunked(GB2BIGChunk, bytes, cuts) == bytes, "GB2BIGChunk copies while the tables can't load");
    FUZZ_CHECK(chunked(BIG2GBChunk, bytes, cuts) == bytes, "BIG2GBChunk copies while the tables can't load");
    FUZZ_CHECK(!DataReady, "a failing load stays failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Tables& start = startTables();
    std::memcpy(GBOrder, start.gb, sizeof start.gb);
    std::memcpy(BIG5Order, start.big5, sizeof start.big5);
    DataReady = true;

    fuzz::Input in(data, size);
    std::uint8_t flags = in.u8();
    for (int k = 0; k < (flags & 7); ++k) {
        unsigned index = in.u16() % unsigned(kGBCount + kBIG5Count);
        auto value = std::int16_t(in.u16());
        if (index < unsigned(kGBCount))
            GBOrder[index] = value;
        else
            BIG5Order[index - kGBCount] = value;
    }
    std::string_view cutBytes = in.rest().substr(0, flags >> 4 & 7);
    for (std::size_t k = 0; k < cutBytes.size(); ++k) in.u8();
    // Pieces of up to 255 bytes, so that the scanners' block paths run in pieces too.
    const fuzz::Cuts cuts(cutBytes, 255);
    const std::string_view bytes = in.rest();
    const std::u16string text = fuzz::unitsOf(bytes);

    FUZZ_CHECK(CheckBIG(text) == referenceCheckBIG(text), "CheckBIG looks at each character's trail byte");
    FUZZ_CHECK(CheckBIG(codepage::FromAnsi(bytes)) == CheckBIGBytes(bytes),
               "CheckBIG(FromAnsi(b)) == CheckBIGBytes(b)");
    FUZZ_CHECK(chunkedCheck(bytes, cuts) == CheckBIGBytes(bytes), "CheckBIGChunk in pieces equals the whole");

    if (flags & 8)
        checkUnloadable(bytes, text, cuts);
    else
        checkReady(bytes, text, cuts, flags & 0x80);
    return 0;
}
