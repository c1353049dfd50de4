// Detection in three steps: what settles it at once (binary bytes, a byte
// order mark, plain ASCII, well-formed UTF-8 with characters outside ASCII);
// then every decoding that is text (GB in simplified or traditional
// characters, Big5, UTF-8 with a few errors) is scored by how likely its
// characters are in Chinese text, with a prior; the likeliest wins, its
// confidence the share of the likelihood its label holds.
#include "detect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "costs.h"
#include "scan.h"

namespace detect {

std::string_view Name(Encoding encoding) {
    switch (encoding) {
        case Encoding::Ascii: return "ascii";
        case Encoding::Utf8: return "utf-8";
        case Encoding::Utf16LE: return "utf-16le";
        case Encoding::Utf16BE: return "utf-16be";
        case Encoding::Gb2312: return "gb2312";
        case Encoding::Gbk: return "gbk";
        case Encoding::Gb18030: return "gb18030";
        case Encoding::Big5: return "big5";
        case Encoding::Binary: return "binary";
    }
    return "binary";
}

namespace {

using detail::kUnitsPerNat;
using detail::Tally;

// -4 ln of a prior.
std::uint64_t prior(double p) { return std::uint64_t(-kUnitsPerNat * std::log(p) + 0.5); }

// The priors: GB and Big5 text alike, traditional characters written in GB
// now and then; UTF-8 that is not quite well-formed as likely as either.
const std::uint64_t kPriorGBSimplified = prior(0.45), kPriorGBTraditional = prior(0.05), kPriorBig5 = prior(0.5),
                    kPriorUtf8 = prior(0.25);

Encoding gbLabel(const Tally& gb) {
    if (gb.fourByte) return Encoding::Gb18030;
    if (gb.outsideGB2312) return Encoding::Gbk;
    return Encoding::Gb2312;
}

// One hypothesis: an encoding, in one script, and its cost with the prior.
struct Hypothesis {
    Encoding encoding;
    std::uint64_t cost;
};

}  // namespace

Result Detect(std::string_view bytes, bool complete) {
    if (bytes.size() > kMaxLook) {
        bytes = bytes.substr(0, kMaxLook);
        complete = false;
    }
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t n = bytes.size();

    // UTF-16 first: its NUL bytes are no sign of binary bytes.
    if (n >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        bool bigEndian = byte(0) == 0xFE;
        if (detail::utf16Text(bytes.substr(2), bigEndian, complete))
            return {bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE, 1};
    }
    detail::ByteCounts counts = detail::countBytes(bytes);
    if (counts.nul * 64 > n || counts.control * 16 > n) return {Encoding::Binary, 1};
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        detail::Utf8Check u = detail::checkUtf8(bytes.substr(3));
        if (!u.errors && (!u.cut || !complete)) return {Encoding::Utf8, 1};
    }
    if (counts.high == 0) return {Encoding::Ascii, 1};

    // Well-formed UTF-8 with a whole character outside ASCII is UTF-8 for sure.
    detail::Utf8Check check = detail::checkUtf8(bytes);
    if (!check.errors && (!check.cut || !complete) && check.leads > std::size_t(check.cut)) return {Encoding::Utf8, 1};

    const detail::CostTables& tables = detail::costTables();
    Tally gb, big5, utf8;
    detail::scanLegacy(bytes, complete, tables, gb, big5);
    // UTF-8 with a few bytes wrong is weighed with the others.
    if (!check.hopeless)
        utf8 = detail::scanUtf8(bytes, complete, tables);
    else
        utf8.dropped = true;

    Hypothesis candidates[5];
    int count = 0;
    auto consider = [&](const Tally& t, Encoding e, std::uint64_t cost) {
        if (t.text()) candidates[count++] = {e, cost};
    };
    consider(gb, gbLabel(gb), gb.costS + kPriorGBSimplified);
    consider(gb, gbLabel(gb), gb.costT + kPriorGBTraditional);
    consider(big5, Encoding::Big5, big5.costT + kPriorBig5);
    consider(utf8, Encoding::Utf8, utf8.costS + kPriorUtf8);
    consider(utf8, Encoding::Utf8, utf8.costT + kPriorUtf8);

    if (count == 0) {
        // Valid in none: as sure as the least wrong decoding is wrong.
        double wrong = 1;
        for (const Tally* t : {&gb, &big5, &utf8})
            if (t->errors + t->chars) wrong = std::min(wrong, double(t->errors) / double(t->errors + t->chars));
        return {Encoding::Binary, std::min(1.0, 0.5 + wrong)};
    }
    int best = 0;
    for (int k = 1; k < count; ++k)
        if (candidates[k].cost < candidates[best].cost) best = k;
    double total = 0, winner = 0;
    for (int k = 0; k < count; ++k) {
        double w = std::exp(-double(candidates[k].cost - candidates[best].cost) / kUnitsPerNat);
        total += w;
        if (candidates[k].encoding == candidates[best].encoding) winner += w;
    }
    return {candidates[best].encoding, winner / total};
}

}  // namespace detect
