// Encoding detection over arbitrary bytes: total (a label and a confidence
// from 0 to 1 every time) and deterministic; the walk of GB and Big5 side by
// side agrees with each decoding walked alone; well-formed UTF-8 with a
// character of three or four bytes is UTF-8 for sure, also cut anywhere with
// more to come, and UTF-8 is sure only where it is well-formed; all of it
// also for the input repeated to a few KiB. Reads past the input are
// AddressSanitizer's to catch: the input is detected where libFuzzer put it,
// with nothing after it.
//
// Input: the whole input is the byte string; its first byte also picks the
// place of a cut for the prefix detected with more to come.
#include <detect/detect.h>
#include <detect/scan.h>

#include <string>

#include "fuzz_support.h"

namespace {

// Well-formed UTF-8, decoded the plain way, and whether it has a whole
// sequence of three bytes, or of four in the planes in use; `cut` allows the
// end inside a sequence.
struct Plain {
    bool wellFormed, wide;
};

Plain decodeUtf8(std::string_view s, bool cut) {
    bool wide = false;
    for (std::size_t i = 0; i < s.size();) {
        unsigned b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (!len) return {false, false};
        unsigned lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80, hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
        char32_t c = b & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            if (i + std::size_t(k) == s.size()) return {cut, wide};
            unsigned x = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if (x < lo || x > hi) return {false, false};
            lo = 0x80, hi = 0xBF;
            c = c << 6 | (x & 0x3F);
        }
        // Four bytes count only in the planes in use.
        wide |= len == 3 || (len == 4 && (c <= 0x31FFF || (c >= 0xE0000 && c <= 0xE0FFF)));
        i += std::size_t(len);
    }
    return {true, wide};
}

bool binaryBytes(std::string_view s) {
    detect::detail::ByteCounts c = detect::detail::countBytes(s);
    return c.nul * 64 > s.size() || c.control * 16 > s.size();
}

void checkResult(detect::Result r) {
    FUZZ_CHECK(r.confidence >= 0 && r.confidence <= 1, "the confidence is from 0 to 1");
    FUZZ_CHECK(!detect::Name(r.encoding).empty(), "every result has a label");
}

void checkDetect(std::string_view bytes, bool complete) {
    detect::Result r = detect::Detect(bytes, complete);
    checkResult(r);
    detect::Result again = detect::Detect(bytes, complete);
    FUZZ_CHECK(r.encoding == again.encoding && r.confidence == again.confidence, "detection is deterministic");
    Plain plain = decodeUtf8(bytes, !complete);
    bool sure = r.encoding == detect::Encoding::Utf8 && r.confidence == 1;
    FUZZ_CHECK(sure == detect::SurelyUtf8(bytes, complete), "SurelyUtf8 is Detect's sure UTF-8");
    if (plain.wellFormed && plain.wide && !binaryBytes(bytes))
        FUZZ_CHECK(sure, "well-formed UTF-8 with a character of three or four bytes is UTF-8 for sure");
    if (sure) FUZZ_CHECK(plain.wellFormed, "UTF-8 is sure only where it is well-formed");
    if (r.encoding == detect::Encoding::Utf8 && !sure) FUZZ_CHECK(r.confidence <= 0.99, "unsure UTF-8 shows as unsure");

    using detect::detail::Tally;
    const detect::detail::CostTables& t = detect::detail::costTables();
    Tally gb, big5, gbAlone, big5Alone;
    detect::detail::scanLegacy(bytes, complete, t, gb, big5);
    detect::detail::scanEachAlone(bytes, complete, t, gbAlone, big5Alone);
    FUZZ_CHECK(gb == gbAlone, "GB side by side is GB alone");
    FUZZ_CHECK(big5 == big5Alone, "Big5 side by side is Big5 alone");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkDetect(bytes, true);
    checkDetect(bytes, false);
    std::size_t cut = size ? size * data[0] / 256 : 0;
    checkDetect(bytes.substr(0, cut), false);
    // Repeated past the few KiB that long UTF-8 may be weighed on first.
    if (size) {
        std::string longer;
        while (longer.size() <= 5000) longer += bytes;
        checkDetect(longer, true);
    }
    return 0;
}
