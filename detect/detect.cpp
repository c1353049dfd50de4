// Detection in three steps: what settles it at once (binary bytes, a byte
// order mark, plain ASCII, well-formed UTF-8 that can't be Chinese in
// another encoding); then every decoding that is text (GB in simplified or
// traditional characters, Big5, UTF-8 well-formed or with a few errors) is
// scored by how likely its characters are, with a prior; the likeliest
// wins, its confidence the share of the likelihood its label holds.
#include "detect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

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
// now and then; UTF-8 that is not sure (a few bytes wrong, or characters of
// two bytes only) half as likely as either.
const std::uint64_t kPriorGBSimplified = prior(0.45), kPriorGBTraditional = prior(0.05), kPriorBig5 = prior(0.5),
                    kPriorUtf8 = prior(0.25);

// Where UTF-8 of two-byte characters is weighed on its beginning first: the
// beginning's length, and how much likelier than the rest UTF-8 must be on
// it (e^-40 is below the least difference a confidence can show).
constexpr std::size_t kFirstLook = 4096;
constexpr std::uint64_t kSettled = 40 * kUnitsPerNat;

// The most a UTF-8 reading that is not sure can be: less than 1, also as
// printed with two decimals.
constexpr double kUnsureUtf8 = 0.99;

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

// What the likelihoods make of `bytes`: the likeliest label with its
// confidence, and how much likelier it is than the likeliest other label,
// in quarters of a nat (0 for binary).
struct Weighing {
    Result result;
    std::uint64_t lead;
};

Weighing weigh(std::string_view bytes, bool complete, bool utf8Hopeless, const detail::CostTables& tables) {
    Tally gb, big5, utf8;
    detail::scanLegacy(bytes, complete, tables, gb, big5);
    // UTF-8 that is not sure, well-formed or with a few bytes wrong, is
    // weighed with the others.
    if (!utf8Hopeless)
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
        return {{Encoding::Binary, std::min(1.0, 0.5 + wrong)}, 0};
    }
    int best = 0;
    for (int k = 1; k < count; ++k)
        if (candidates[k].cost < candidates[best].cost) best = k;
    double total = 0, winner = 0;
    std::uint64_t lead = UINT64_MAX;
    for (int k = 0; k < count; ++k) {
        std::uint64_t behind = candidates[k].cost - candidates[best].cost;
        double w = std::exp(-double(behind) / kUnitsPerNat);
        total += w;
        if (candidates[k].encoding == candidates[best].encoding)
            winner += w;
        else
            lead = std::min(lead, behind);
    }
    double confidence = winner / total;
    if (candidates[best].encoding == Encoding::Utf8) confidence = std::min(confidence, kUnsureUtf8);
    return {{candidates[best].encoding, confidence}, lead};
}

// What the bytes' structure settles before any character is weighed: a
// byte order mark, binary bytes, ASCII alone, well-formed UTF-8 with a
// character of three or four bytes. Cuts `bytes` to the first kMaxLook.
struct Structure {
    std::optional<Result> settled;
    detail::Utf8Check check;
    bool wellFormed = false;  // well-formed UTF-8 with a whole character outside ASCII
};

Structure structureOf(std::string_view& bytes, bool& complete) {
    if (bytes.size() > kMaxLook) {
        bytes = bytes.substr(0, kMaxLook);
        complete = false;
    }
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t n = bytes.size();
    Structure s;

    // UTF-16 first: its NUL bytes are no sign of binary bytes.
    if (n >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        bool bigEndian = byte(0) == 0xFE;
        if (detail::utf16Text(bytes.substr(2), bigEndian, complete)) {
            s.settled = Result{bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE, 1};
            return s;
        }
    }
    detail::ByteCounts counts = detail::countBytes(bytes);
    if (counts.nul * 64 > n || counts.control * 16 > n) {
        s.settled = Result{Encoding::Binary, 1};
        return s;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        detail::Utf8Check u = detail::checkUtf8(bytes.substr(3));
        if (!u.errors && (!u.cut || !complete)) {
            s.settled = Result{Encoding::Utf8, 1};
            return s;
        }
    }
    if (counts.high == 0) {
        s.settled = Result{Encoding::Ascii, 1};
        return s;
    }

    // Well-formed UTF-8 with a whole character outside ASCII is UTF-8 for
    // sure when it has a character of three or four bytes, or reads as
    // Latin-script text; otherwise it is GB too, and often Big5, and is
    // weighed with them.
    s.check = detail::checkUtf8(bytes);
    s.wellFormed = !s.check.errors && (!s.check.cut || !complete) && s.check.leads > std::size_t(s.check.cut);
    if (s.wellFormed && s.check.wide > 0) s.settled = Result{Encoding::Utf8, 1};
    return s;
}

}  // namespace

bool SurelyUtf8(std::string_view bytes, bool complete) {
    Structure s = structureOf(bytes, complete);
    if (s.settled) return s.settled->encoding == Encoding::Utf8 && s.settled->confidence == 1;
    // Weighed, UTF-8 is never sure; only Latin-script text is, before that.
    return s.wellFormed && detail::latinText(bytes, detail::costTables());
}

Result Detect(std::string_view bytes, bool complete) {
    Structure s = structureOf(bytes, complete);
    if (s.settled) return *s.settled;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t n = bytes.size();
    const detail::Utf8Check& check = s.check;
    const bool wellFormed = s.wellFormed;
    const detail::CostTables& tables = detail::costTables();
    if (wellFormed && detail::latinText(bytes, tables)) return {Encoding::Utf8, 1};

    // Long UTF-8 of two-byte characters is mostly settled by its beginning:
    // when that alone makes UTF-8 far likelier than the rest, the rest is
    // not weighed. The beginning ends before a byte below 0x30, where a
    // character starts in every decoding.
    if (wellFormed && n > kFirstLook) {
        std::size_t end = kFirstLook;
        while (end > kFirstLook / 2 && byte(end) >= 0x30) --end;
        if (byte(end) < 0x30) {
            Weighing first = weigh(bytes.substr(0, end), false, false, tables);
            if (first.result.encoding == Encoding::Utf8 && first.lead >= kSettled) return first.result;
        }
    }
    return weigh(bytes, complete, check.hopeless, tables).result;
}

}  // namespace detect
