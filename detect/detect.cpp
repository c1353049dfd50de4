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
#include "models.h"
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
        case Encoding::Big5Hkscs: return "big5-hkscs";
        case Encoding::ShiftJis: return "shift_jis";
        case Encoding::EucJp: return "euc-jp";
        case Encoding::Iso2022Jp: return "iso-2022-jp";
        case Encoding::EucKr: return "euc-kr";
        case Encoding::Windows1252: return "windows-1252";
        case Encoding::Windows1251: return "windows-1251";
        case Encoding::Koi8R: return "koi8-r";
        case Encoding::Utf32LE: return "utf-32le";
        case Encoding::Utf32BE: return "utf-32be";
        case Encoding::Hz: return "hz";
        case Encoding::Unknown: return "unknown";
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

// The most a character of UTF-16 without a mark may cost on average, in
// quarters of a nat: Chinese text's mean is about 6 nats a character, a rare
// character's 11.
constexpr std::uint64_t kUtf16MostCost = 12 * kUnitsPerNat;
constexpr std::size_t kShortUtf16 = 64;
// How much of UTF-16 without a mark both byte orders are weighed on.
constexpr std::size_t kUtf16Head = 4096;
// How sure a UTF-16 mark before what is no UTF-16 makes the bytes binary.
constexpr double kBrokenMark = 0.9;
constexpr double kShortUtf16Confidence = 0.8;

// What the bytes' structure settles before any character is weighed: a
// byte order mark, UTF-32 or UTF-16 by where their NUL bytes are, binary
// bytes, ASCII alone (or HZ and ISO-2022-JP, which are ASCII bytes),
// well-formed UTF-8 with a character of three or four bytes.
struct Structure {
    std::optional<Result> settled;
    detail::Utf8Check check;
    bool wellFormed = false;  // well-formed UTF-8 with a whole character outside ASCII
    std::size_t high = 0;     // bytes outside ASCII
};

// Text without a byte order mark in UTF-32 or UTF-16, which look like
// binary bytes (NUL bytes where characters are below U+0100, controls where
// they are ideographs), or nothing.
std::optional<Result> wideUnits(std::string_view bytes, bool complete, std::size_t nul) {
    std::size_t n = bytes.size();
    if (n < 2) return std::nullopt;
    if (nul * 4 >= n && n >= 4) {
        std::string_view whole = complete ? bytes : bytes.substr(0, n - n % 4);
        for (bool bigEndian : {false, true})
            if ((!complete || n % 4 == 0) && detail::utf32Text(whole, bigEndian, 1))
                return Result{bigEndian ? Encoding::Utf32BE : Encoding::Utf32LE, n >= 8 ? 1 : kShortUtf16Confidence};
    }
    // Weighed as Chinese text in either byte order (characters below U+0080
    // at a cost of their own): whichever reads as text, the likelier.
    const detail::CostTables& tables = detail::costTables();
    // Both byte orders weighed on the first few KiB; the likelier one's
    // validity checked over the rest too.
    const std::string_view head = n > kUtf16Head ? bytes.substr(0, kUtf16Head) : bytes;
    const bool headComplete = n > kUtf16Head || complete;
    std::optional<std::uint64_t> cost[2];
    for (int e = 0; e < 2; ++e) {
        Tally t = detail::scanUtf16(head, e == 1, headComplete, tables);
        std::uint64_t c = std::min(t.costS, t.costT);
        if (t.errors == 0 && c <= (head.size() / 2) * kUtf16MostCost) cost[e] = c;
    }
    if (n > kUtf16Head && (cost[0] || cost[1])) {
        const int e = !cost[0] || (cost[1] && *cost[1] < *cost[0]);
        Tally t = detail::scanUtf16(bytes, e == 1, complete, tables);
        if (t.errors != 0 || std::min(t.costS, t.costT) > (n / 2) * kUtf16MostCost) cost[e].reset();
    }
    if (!cost[0] && !cost[1]) {
        // Characters of U+0001-U+00FF mostly, in units whose other byte is NUL.
        detail::NulPlaces z = detail::nulPlaces(bytes);
        std::size_t units = n / 2;
        for (bool bigEndian : {false, true}) {
            std::size_t high = bigEndian ? z.even : z.odd, low = bigEndian ? z.odd : z.even;
            if (high * 2 >= units && low * 64 <= units && detail::utf16Text(bytes, bigEndian, complete))
                return Result{bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE,
                              n < kShortUtf16 ? kShortUtf16Confidence : kBrokenMark};
        }
        return std::nullopt;
    }
    int e = !cost[0] || (cost[1] && *cost[1] < *cost[0]);
    double other = cost[1 - e] ? std::exp(-double(*cost[1 - e] - *cost[e]) / kUnitsPerNat) : 0;
    // A few characters are no proof of either byte order.
    double confidence = 1 / (1 + other);
    if (n < kShortUtf16) confidence = std::min(confidence, kShortUtf16Confidence);
    return Result{e ? Encoding::Utf16BE : Encoding::Utf16LE, confidence};
}

Structure structureOf(std::string_view bytes, bool complete) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t n = bytes.size();
    Structure s;

    // UTF-32 and UTF-16 first: their NUL bytes are no sign of binary bytes.
    // UTF-16's little-endian mark begins UTF-32's.
    if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)) ||
        bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
        bool bigEndian = byte(0) == 0;
        std::string_view rest = bytes.substr(4);
        if (!complete) rest = rest.substr(0, rest.size() - rest.size() % 4);
        if (rest.size() % 4 == 0 && detail::utf32Text(rest, bigEndian, 0)) {
            s.settled = Result{bigEndian ? Encoding::Utf32BE : Encoding::Utf32LE, 1};
            return s;
        }
    }
    if (n >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        bool bigEndian = byte(0) == 0xFE;
        if (detail::utf16Text(bytes.substr(2), bigEndian, complete)) {
            s.settled = Result{bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE, 1};
            return s;
        }
    }
    detail::ByteCounts counts = detail::countBytes(bytes);
    s.high = counts.high;
    if (counts.nul * 64 > n || counts.control * 16 > n) {
        if (auto wide = wideUnits(bytes, complete, counts.nul)) {
            s.settled = wide;
            return s;
        }
    }
    if (counts.nul * 64 > n || counts.control * 16 > n) {
        // A few bytes in pairs could still be a character or two of UTF-16.
        s.settled = Result{Encoding::Binary, n < 8 && n % 2 == 0 ? kShortUtf16Confidence : 1};
        return s;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        detail::Utf8Check u = detail::checkUtf8(bytes.substr(3));
        // A mark before what is no UTF-8 is broken Unicode, no other encoding's text.
        s.settled = Result{!u.errors && (!u.cut || !complete) ? Encoding::Utf8 : Encoding::Binary, 1};
        return s;
    }
    if (n >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        s.settled = Result{Encoding::Binary, kBrokenMark};
        return s;
    }
    if (counts.high == 0) {
        s.settled = Result{Encoding::Ascii, 1};
        // ASCII bytes that switch to two-byte characters and back, all of
        // them well-formed.
        const detail::CostTables* tables = nullptr;
        if (bytes.find("\x1B$") != std::string_view::npos) {
            detail::Tally t = detail::scanIso2022Jp(bytes, detail::modelTables());
            if (t.chars > 0 && t.errors == 0) s.settled = Result{Encoding::Iso2022Jp, 1};
        } else if (bytes.find("~{") != std::string_view::npos) {
            tables = &detail::costTables();
            detail::Tally t = detail::scanHz(bytes, *tables);
            if (t.chars > 0 && t.errors == 0) s.settled = Result{Encoding::Hz, t.chars >= 2 ? 1 : 0.9};
        }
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

// The other readings: each model's encoding, its prior, and UTF-16 without
// a mark (rare: most of it has a mark, or NUL bytes).
struct ModelInfo {
    detail::Model model;
    Encoding encoding;
    double prior;
};
// The priors: what this program is given is mostly Chinese text; of the
// rest, Japanese and Western text the commonest.
constexpr ModelInfo kModelInfo[detail::kModels] = {
    {detail::Model::ShiftJis, Encoding::ShiftJis, 0.02},
    {detail::Model::EucJp, Encoding::EucJp, 0.01},
    {detail::Model::EucKr, Encoding::EucKr, 0.02},
    {detail::Model::Big5Hkscs, Encoding::Big5Hkscs, 0.01},
    {detail::Model::Windows1252, Encoding::Windows1252, 0.02},
    {detail::Model::Windows1251, Encoding::Windows1251, 0.01},
    {detail::Model::Koi8R, Encoding::Koi8R, 0.005},
};
const std::uint64_t kPriorUtf16 = prior(0.01);

// A text of a few bytes is taken for Chinese unless the other readings are
// far likelier: this program is given Chinese text, and a character or two
// read as anything. What a model's reading costs more, by the length:
// kShortCost for none, nothing from kShortBytes on.
constexpr std::size_t kShortBytes = 16;
constexpr std::uint64_t kShortCost = 10 * kUnitsPerNat;

std::uint64_t shortCost(std::size_t high) {
    return high >= kShortBytes ? 0 : kShortCost * (kShortBytes - high) / kShortBytes;
}

// Statistics are gathered on a sample: the whole input up to kSampleBytes,
// otherwise kPieces pieces spread evenly across it, each beginning and
// ending at a byte below 0x30, where a character begins in every encoding
// weighed.
constexpr std::size_t kSampleBytes = 4096, kPieces = 4, kPiece = kSampleBytes / kPieces, kProbe = 256;

struct Sample {
    std::string_view piece[kPieces];
    bool complete[kPieces];
    int count = 0;
};

// Whether a character begins at bytes[i] in every encoding weighed: a byte
// below 0x30 is no part of a longer character in any, and a byte after two
// ASCII ones is none's second byte (nor is that one).
bool startsEverywhere(std::string_view bytes, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    return i == 0 || i >= bytes.size() || b(i) < 0x30 || (b(i - 1) < 0x80 && (i < 2 || b(i - 2) < 0x80));
}

// The first place from `from` to `limit` where a character begins everywhere, or `limit`.
std::size_t nextStart(std::string_view bytes, std::size_t from, std::size_t limit) {
    while (from < limit && !startsEverywhere(bytes, from)) ++from;
    return from;
}

Sample sampleOf(std::string_view bytes, bool complete) {
    Sample s;
    std::size_t n = bytes.size();
    if (n <= kSampleBytes) {
        s.piece[0] = bytes;
        s.complete[0] = complete;
        s.count = 1;
        return s;
    }
    std::size_t from = 0;
    for (std::size_t k = 0; k < kPieces; ++k) {
        // The piece starts at the first byte outside ASCII of its quarter
        // or later (ASCII says nothing of the encoding), or before it.
        std::size_t high = std::max(from, k * (n / kPieces));
        while (high < n && static_cast<unsigned char>(bytes[high]) < 0x80) ++high;
        if (high >= n) break;
        std::size_t begin = nextStart(bytes, high, std::min(n, high + kPiece));
        if (begin == std::min(n, high + kPiece) && !startsEverywhere(bytes, begin)) continue;
        if (begin >= n) break;
        std::size_t cap = std::min(n, begin + 2 * kPiece);
        std::size_t end = nextStart(bytes, std::min(n, begin + kPiece), cap);
        s.piece[s.count] = bytes.substr(begin, end - begin);
        s.complete[s.count] = end == n ? complete : startsEverywhere(bytes, end);
        ++s.count;
        from = end;
    }
    if (s.count == 0) {
        // No place to begin but the start: the first piece alone.
        std::size_t end = nextStart(bytes, kPiece, std::min(n, 2 * kPiece));
        s.piece[0] = bytes.substr(0, end);
        s.complete[0] = end == n ? complete : startsEverywhere(bytes, end);
        s.count = 1;
    }
    return s;
}

void addTally(Tally& sum, const Tally& t) {
    sum.costS += t.costS;
    sum.costT += t.costT;
    sum.chars += t.chars;
    sum.errors += t.errors;
    sum.outsideGB2312 |= t.outsideGB2312;
    sum.fourByte |= t.fourByte;
    sum.dropped |= t.dropped;
}

// How far a model's reading may lie above its own text's cost, in standard
// deviations, before it fits no better than chance; and the confidence a
// misfit takes away on the way there.
constexpr double kFits = 3, kMisfit = 8;

// The doubt a model's reading leaves halves with every so many bytes
// outside ASCII it reads.
constexpr double kBytesPerHalving = 3;
// How sure "unknown" is: text in an encoding of its own, or in one of the
// labels' but unlike any text the models know, or no text at all.
constexpr double kUnknownConfidence = 0.5;
constexpr double kChineseBytesPerHalving = 1;
// After this many halvings the doubt is far below what two decimals show.
constexpr double kEnoughHalvings = 16;
// A character's cost under the Chinese models on the help text they come
// from (mean and deviation, in nats), and how much dearer other Chinese text
// may be on average (poetry, names, older writing) and still fit.
constexpr double kChineseMean = 5.8, kChineseDeviation = 1.45, kChineseSlack = 5;

double fitShare(double z) { return z <= kFits ? 1 : z >= kMisfit ? 0 : 1 - (z - kFits) / (kMisfit - kFits); }

// How well a reading fits Chinese text, from 1 to 0.
double chineseFit(const Tally& read) {
    double n = double(read.chars);
    double mean = double(std::min(read.costS, read.costT)) / kUnitsPerNat / n;
    return fitShare((mean - kChineseMean - kChineseSlack) / (kChineseDeviation / std::sqrt(n)));
}

}  // namespace

bool SurelyUtf8(std::string_view bytes, bool complete) {
    Structure s = structureOf(bytes, complete);
    if (s.settled) return s.settled->encoding == Encoding::Utf8 && s.settled->confidence == 1;
    // Weighed, UTF-8 is never sure; only Latin-script text is, before that.
    return s.wellFormed && detail::latinText(bytes, detail::costTables());
}

namespace {

// The Chinese readings alone over the whole input, as they were weighed
// before the other languages had models.
Weighing weighChinese(std::string_view bytes, bool complete, const Structure& s, const detail::CostTables& tables) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t n = bytes.size();
    // Long UTF-8 of two-byte characters is mostly settled by its beginning:
    // when that alone makes UTF-8 far likelier than the rest, the rest is
    // not weighed. The beginning ends before a byte below 0x30, where a
    // character starts in every decoding.
    if (s.wellFormed && n > kFirstLook) {
        std::size_t end = kFirstLook;
        while (end > kFirstLook / 2 && byte(end) >= 0x30) --end;
        if (byte(end) < 0x30) {
            Weighing first = weigh(bytes.substr(0, end), false, false, tables);
            if (first.result.encoding == Encoding::Utf8 && first.lead >= kSettled) return first;
        }
    }
    return weigh(bytes, complete, s.check.hopeless, tables);
}

}  // namespace

namespace {

// A doubt this small is below what the models can tell: none.
constexpr double kNoDoubt = 1e-9;

Result detectAll(std::string_view bytes, bool complete);

}  // namespace

Result Detect(std::string_view bytes, bool complete) {
    Result r = detectAll(bytes, complete);
    if (r.confidence > 1 - kNoDoubt) r.confidence = 1;
    return r;
}

namespace {

Result detectAll(std::string_view bytes, bool complete) {
    Structure s = structureOf(bytes, complete);
    if (s.settled) return *s.settled;
    const detail::CostTables& tables = detail::costTables();
    if (s.wellFormed && detail::latinText(bytes, tables)) return {Encoding::Utf8, 1};
    const detail::ModelTables& models = detail::modelTables();
    const std::size_t n = bytes.size();

    // Every reading on the sample: the Chinese ones, each model's, UTF-16.
    // The models are tried on a probe first, the sample's first few hundred
    // bytes: those far behind the Chinese readings there go no further, and
    // when all are, nor do the Chinese readings (the whole input weighs them).
    Sample sample = sampleOf(bytes, complete);
    Tally gb, big5, utf8, model[detail::kModels], utf16[2];
    bool tried[detail::kModels];
    std::fill_n(tried, detail::kModels, true);
    std::string_view spans[kPieces + 1];
    bool spanComplete[kPieces + 1];
    int spanCount = 0;
    {
        std::string_view first = sample.piece[0];
        std::size_t cut = nextStart(first, std::min(first.size(), kProbe), first.size());
        spans[spanCount] = first.substr(0, cut);
        spanComplete[spanCount++] = cut < first.size() || sample.complete[0];
        if (cut < first.size()) {
            spans[spanCount] = first.substr(cut);
            spanComplete[spanCount++] = sample.complete[0];
        }
        for (int k = 1; k < sample.count; ++k) {
            spans[spanCount] = sample.piece[k];
            spanComplete[spanCount++] = sample.complete[k];
        }
    }
    bool chineseTried = true;
    for (int k = 0; k < spanCount; ++k) {
        std::string_view piece = spans[k];
        bool whole = spanComplete[k];
        if (chineseTried) {
            Tally g, b;
            detail::scanLegacy(piece, whole, tables, g, b);
            addTally(gb, g);
            addTally(big5, b);
            if (!s.check.hopeless) addTally(utf8, detail::scanUtf8(piece, whole, tables));
        }
        for (int m = 0; m < detail::kModels; ++m)
            if (tried[m]) addTally(model[m], detail::scanModel(piece, whole, detail::Model(m), models, tables));
        if (k == 0) {
            // What the probe says: readings far behind the likeliest go no further.
            std::uint64_t chinese = UINT64_MAX, best;
            if (gb.text()) chinese = std::min({chinese, gb.costS + kPriorGBSimplified, gb.costT + kPriorGBTraditional});
            if (big5.text()) chinese = std::min(chinese, big5.costT + kPriorBig5);
            if (utf8.text() && !s.check.hopeless)
                chinese = std::min({chinese, utf8.costS + kPriorUtf8, utf8.costT + kPriorUtf8});
            best = chinese;
            std::uint64_t cost[detail::kModels];
            for (int m = 0; m < detail::kModels; ++m) {
                cost[m] = model[m].text() ? model[m].costS + prior(kModelInfo[m].prior) : UINT64_MAX;
                best = std::min(best, cost[m]);
            }
            if (best == UINT64_MAX) continue;
            for (int m = 0; m < detail::kModels; ++m) {
                tried[m] = cost[m] < best + kSettled;
                if (!tried[m]) model[m].dropped = true;
            }
            chineseTried = chinese < best + kSettled;
            // Far behind, the Chinese readings are weighed no more.
            if (!chineseTried) gb.dropped = big5.dropped = utf8.dropped = true;
        }
    }
    if (s.check.hopeless) utf8.dropped = true;
    bool even = n % 2 == 0 || !complete;
    if (even && n <= kSampleBytes)
        for (int e = 0; e < 2; ++e) utf16[e] = detail::scanUtf16(bytes, e == 1, complete, tables);
    else
        utf16[0].dropped = utf16[1].dropped = true;

    // A lone high byte with nothing around it is no text in any one-byte encoding.
    const bool oneByteText = n >= 2;
    struct Candidate {
        Encoding encoding;
        std::uint64_t cost;
        int model;  // the model's index, -1 for a Chinese reading, -2 for UTF-16
        bool alive;
        std::uint64_t extra;  // shortCost: what the choice adds, not the confidence
    };
    Candidate c[5 + detail::kModels + 2];
    int count = 0;
    auto consider = [&](const Tally& t, Encoding e, std::uint64_t cost, int m) {
        if (t.text() && t.chars > 0) c[count++] = {e, cost, m, true, m == -1 ? 0 : shortCost(n)};
    };
    consider(gb, gbLabel(gb), gb.costS + kPriorGBSimplified, -1);
    consider(gb, gbLabel(gb), gb.costT + kPriorGBTraditional, -1);
    consider(big5, Encoding::Big5, big5.costT + kPriorBig5, -1);
    consider(utf8, Encoding::Utf8, utf8.costS + kPriorUtf8, -1);
    consider(utf8, Encoding::Utf8, utf8.costT + kPriorUtf8, -1);
    for (int m = 0; m < detail::kModels; ++m) {
        if (m >= detail::kTwoByteModels && !oneByteText) continue;
        // Hong Kong's supplement only where a character beyond Big5 is there.
        if (detail::Model(m) == detail::Model::Big5Hkscs && !model[m].outsideGB2312) continue;
        consider(model[m], kModelInfo[m].encoding, model[m].costS + prior(kModelInfo[m].prior), m);
    }
    for (int e = 0; e < 2; ++e)
        consider(utf16[e], e ? Encoding::Utf16BE : Encoding::Utf16LE,
                 std::min(utf16[e].costS, utf16[e].costT) + kPriorUtf16, -2);

    for (;;) {
        int best = -1;
        for (int k = 0; k < count; ++k)
            if (c[k].alive && (best < 0 || c[k].cost + c[k].extra < c[best].cost + c[best].extra)) best = k;
        std::uint64_t least = UINT64_MAX;
        for (int k = 0; k < count; ++k)
            if (c[k].alive) least = std::min(least, c[k].cost);
        if (best < 0) break;
        double total = 0, chinese = 0, winner = 0;
        for (int k = 0; k < count; ++k) {
            if (!c[k].alive) continue;
            double w = std::exp(-double(c[k].cost - least) / kUnitsPerNat);
            total += w;
            if (c[k].model == -1) chinese += w;
            if (c[k].encoding == c[best].encoding) winner += w;
        }
        if (c[best].model == -1) {
            // Chinese: which Chinese label, and how sure among them, from the
            // whole input; how sure it is Chinese at all, from the sample.
            Weighing w = weighChinese(bytes, complete, s, tables);
            if (w.result.encoding != Encoding::Binary) {
                w.result.confidence *= chinese / total;
                // Chinese text fits the Chinese model: bytes that read as
                // characters few texts use, one after another, are no text.
                const Tally& read = w.result.encoding == Encoding::Big5 ? big5 : gb;
                if (w.result.encoding != Encoding::Utf8 && read.chars > 0) {
                    double fit = chineseFit(read);
                    if (fit == 0) return {Encoding::Unknown, kUnknownConfidence};
                    w.result.confidence *= fit;
                }
                // A character or two could be any two-byte encoding's.
                double high = double(std::max(gb.chars, big5.chars)) * 2;
                if (w.result.encoding != Encoding::Utf8 && high < kEnoughHalvings * kChineseBytesPerHalving)
                    w.result.confidence = std::min(w.result.confidence, 1 - std::exp2(-high / kChineseBytesPerHalving));
                return w.result;
            }
            for (int k = 0; k < count; ++k)
                if (c[k].model == -1) c[k].alive = false;
            continue;
        }
        int m = c[best].model;
        if (n > kSampleBytes) {
            // Valid in the whole input, not just the sample.
            Tally all = m >= 0 ? detail::validity(bytes, complete, detail::Model(m), models, tables)
                               : detail::scanUtf16(bytes, c[best].encoding == Encoding::Utf16BE, complete, tables);
            if (!all.text()) {
                c[best].alive = false;
                continue;
            }
        }
        double confidence = winner / total;
        if (m == -2) {
            const Tally& read = utf16[c[best].encoding == Encoding::Utf16BE];
            confidence *= read.chars ? chineseFit(read) : 1;
            if (confidence == 0) return {Encoding::Unknown, kUnknownConfidence};
        }
        // Hong Kong's text is Big5's, and weighed as Chinese is.
        if (m >= 0 && detail::Model(m) != detail::Model::Big5Hkscs) {
            double z = detail::misfit(model[m], detail::Model(m), models);
            double fit = fitShare(z);
            if (fit == 0) {
                // Valid in a Chinese reading, but fits no model: unknown.
                bool chineseText = gb.text() || big5.text() || utf8.text();
                return {chineseText ? Encoding::Unknown : Encoding::Binary, kUnknownConfidence};
            }
            confidence *= fit;
            // A few bytes outside ASCII are little proof of any encoding.
            double high = double(model[m].chars) * (m < detail::kTwoByteModels ? 2 : 1);
            if (high < kEnoughHalvings * kBytesPerHalving)
                confidence = std::min(confidence, 1 - std::exp2(-high / kBytesPerHalving));
        }
        return {c[best].encoding, confidence};
    }
    // Valid in none: as sure as the least wrong decoding is wrong.
    double wrong = 1;
    for (const Tally* t : {&gb, &big5, &utf8})
        if (t->errors + t->chars) wrong = std::min(wrong, double(t->errors) / double(t->errors + t->chars));
    return {Encoding::Binary, std::min(1.0, 0.5 + wrong)};
}

}  // namespace

}  // namespace detect
