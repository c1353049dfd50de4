// Encoding detection over arbitrary bytes: total (a label and a confidence
// from 0 to 1 every time) and deterministic; the walk of GB and Big5 side by
// side agrees with each decoding walked alone; well-formed UTF-8 with a
// character outside ASCII is UTF-8 for sure, also cut anywhere with more to
// come. Reads past the input are AddressSanitizer's to catch: the input is
// detected where libFuzzer put it, with nothing after it.
//
// Input: the whole input is the byte string; its first byte also picks the
// place of a cut for the prefix detected with more to come.
#include <detect/detect.h>
#include <detect/scan.h>

#include "fuzz_support.h"

namespace {

// Well-formed UTF-8 with at least one whole sequence outside ASCII, decoded
// the plain way; `cut` allows the end inside a sequence.
bool wellFormedWithMultibyte(std::string_view s, bool cut) {
    bool multibyte = false;
    for (std::size_t i = 0; i < s.size();) {
        unsigned b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (!len) return false;
        unsigned lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80, hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
        for (int k = 1; k < len; ++k) {
            if (i + std::size_t(k) == s.size()) return cut && multibyte;
            unsigned x = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if (x < lo || x > hi) return false;
            lo = 0x80, hi = 0xBF;
        }
        multibyte = true;
        i += std::size_t(len);
    }
    return multibyte;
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
    if (wellFormedWithMultibyte(bytes, !complete) && !binaryBytes(bytes))
        FUZZ_CHECK(r.encoding == detect::Encoding::Utf8 && r.confidence == 1,
                   "well-formed UTF-8 with a character outside ASCII is UTF-8 for sure");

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
    return 0;
}
