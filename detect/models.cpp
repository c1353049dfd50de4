/*
 * Reads a byte string under one candidate encoding at a time and adds up its characters, errors
 * and costs in a Tally. Scoring and plain validity each have an entry point that picks the pair
 * walk or the one-byte walk by the model's number, and a scored tally can then be turned into a
 * measure of misfit. UTF-16, HZ and ISO-2022-JP have walks of their own, which borrow the Chinese
 * costs or EUC-JP's pairs. Tables come in as arguments and nothing is kept between calls; in the
 * models' tables a cost of 0 means no character.
 */
#include "models.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace detect::detail {

namespace {

using Bytes = const unsigned char*;

// A JIS X 0212 character (EUC-JP's three bytes 0x8F and two of 0xA1-0xFE) is
// rare: it costs as much as a character seen once in a few million.
constexpr std::uint8_t kSupplementCost = 15 * kUnitsPerNat;

// Most bytes 0x80-0xFF a one-byte encoding has no character for: windows-1252's five.
constexpr int kMostUndefined = 8;

// One unsigned comparison does for both cases: 0x20 folds capitals onto small letters, and
// anything below 'a' wraps to a huge number.
bool asciiLetter(unsigned b) { return (b | 0x20) - 'a' < 26; }

// Whether a code is a character of Big5 as code page 950 has it, not of the
// areas it leaves to private use (leads 0x81-0xA0 and 0xFA-0xFE), where
// Hong Kong's supplement puts most of its characters.
bool big5Proper(unsigned lead, unsigned trail, const CostTables& t) {
    if (lead < 0xA1 || lead > 0xF9) return false;
    return !(t.pair[CostTables::index(lead, trail)] & cell::kBig5Invalid);
}

// The input's last byte `b`, outside ASCII and no character alone: a lead
// byte cut off at the end, or a byte that is none.
void endsWith(Tally& tally, const ModelTables::Two& m, unsigned b, bool eucJp, bool complete) {
    // Two trails stand for the lead's whole row: a character at 0xA1 or at 0x40 marks `b` as a
    // lead. 0x8F is named apart because its three-byte characters are not looked up in the pair
    // table.
    if (m.pair[(b - 0x80) << 8 | 0xA1] || m.pair[(b - 0x80) << 8 | 0x40] || (eucJp && b == 0x8F))
        tally.cutAtEnd(complete);
    else
        tally.error();
}

// ASCII adds no cost, so tallies of different encodings differ only by what they make of the other
// bytes. After an error the walk moves on a single byte, since the next one may begin a character.
Tally scanTwo(Bytes p, std::size_t n, bool complete, Model model, const ModelTables::Two& m, const CostTables& t) {
    Tally tally;
    const bool eucJp = model == Model::EucJp, hkscs = model == Model::Big5Hkscs;
    for (std::size_t i = 0; i < n;) {
        unsigned b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Tried before the end-of-input test, so that a character of one byte in last place is
        // counted and not taken for a cut lead.
        if (unsigned c = m.single[b - 0x80]) {
            tally.add(c, c);
            ++i;
            continue;
        }
        if (i + 1 == n) {
            endsWith(tally, m, b, eucJp, complete);
            break;
        }
        // Lead 0x88 with trail 0x9F is entry 0x89F. A trail may be below 0x80; it is passed
        // together with its lead and never reaches the ASCII branch.
        if (unsigned c = m.pair[(b - 0x80) << 8 | p[i + 1]]) {
            // Hong Kong's text is Big5 text with a few characters more: what
            // Big5 has costs what it costs there.
            if (hkscs) {
                if (big5Proper(b, p[i + 1], t))
                    c = big5Cost(t.pair[CostTables::index(b, p[i + 1])]);
                else
                    tally.outsideGB2312 = true;
            }
            tally.add(c, c);
            i += 2;
            continue;
        }
        // A wrong third byte falls through to the error below, and the walk resumes at the byte
        // after 0x8F.
        if (eucJp && b == 0x8F && p[i + 1] >= 0xA1 && p[i + 1] <= 0xFE) {
            if (i + 2 == n) {
                tally.cutAtEnd(complete);
                break;
            }
            if (p[i + 2] >= 0xA1 && p[i + 2] <= 0xFE) {
                tally.add(kSupplementCost, kSupplementCost);
                i += 3;
                continue;
            }
        }
        tally.error();
        ++i;
        // A dropped tally covers only the bytes up to here, so its sums are not those of the whole
        // input.
        if (tally.hopeless(n - i)) {
            tally.dropped = true;
            break;
        }
    }
    return tally;
}

// `ctx` is the row for the byte before: 0 after an ASCII letter, 1 after other ASCII or at the
// start, 2 to 129 after a high byte. After 0xE9 it is 2 + 0x69 = 107.
Tally scanOne(Bytes p, std::size_t n, const ModelTables::One& m) {
    Tally tally;
    unsigned ctx = 1;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned b = p[i];
        if (b < 0x80) {
            ctx = asciiLetter(b) ? 0 : 1;
            continue;
        }
        if (unsigned c = m.cost[ctx][b - 0x80]) {
            tally.add(c, c);
            ctx = 2 + (b - 0x80);
            continue;
        }
        tally.error();
        // A byte that is no character gives no context, so the next one is scored as if at the
        // start.
        ctx = 1;
        if (tally.hopeless(n - i)) {
            tally.dropped = true;
            break;
        }
    }
    return tally;
}

}  // namespace

// A two-byte encoding's validity: the walk of scanTwo without the costs,
// ASCII skipped eight bytes at a time.
Tally validTwo(Bytes p, std::size_t n, bool complete, Model model, const ModelTables::Two& m) {
    // Unlike scanTwo this never stops early, so its counts are for the whole input.
    Tally tally;
    const bool eucJp = model == Model::EucJp;
    std::size_t i = 0, chars = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            while (i + 8 <= n) {
                std::uint64_t w;
                std::memcpy(&w, p + i, 8);
                // One mask tests the top bits of eight bytes; the word that fails is finished byte
                // by byte below.
                if (w & 0x8080808080808080u) break;
                i += 8;
            }
            while (i < n && p[i] < 0x80) ++i;
            continue;
        }
        const unsigned b = p[i];
        // The pair is tried before the single byte, the reverse of scanTwo. The two agree as long
        // as no byte is both a character alone and a lead.
        if (i + 1 < n && m.pair[(b - 0x80) << 8 | p[i + 1]]) {
            ++chars;
            i += 2;
            continue;
        }
        if (m.single[b - 0x80]) {
            ++chars;
            ++i;
            continue;
        }
        if (i + 1 == n) {
            endsWith(tally, m, b, eucJp, complete);
            break;
        }
        if (eucJp && b == 0x8F && p[i + 1] >= 0xA1 && p[i + 1] <= 0xFE && i + 2 < n && p[i + 2] >= 0xA1 &&
            p[i + 2] <= 0xFE) {
            ++chars;
            i += 3;
            continue;
        }
        tally.error();
        ++i;
    }
    tally.chars = chars;
    return tally;
}

Tally validity(std::string_view bytes, bool complete, Model m, const ModelTables& models, const CostTables&) {
    int k = int(m);
    if (k < kTwoByteModels)
        return validTwo(reinterpret_cast<Bytes>(bytes.data()), bytes.size(), complete, m, models.two[k]);
    // A one-byte encoding: the bytes it has no character for, counted at
    // every byte at once (at most kMostUndefined of them; none in KOI8-R).
    const ModelTables::One& one = models.one[k - kTwoByteModels];
    // The list has a fixed length so that the inner loop below runs the same number of times for
    // every model.
    unsigned char undefined[kMostUndefined];
    int count = 0;
    // Row 1 stands for all contexts here: a byte whose cost is 0 there is taken to have no
    // character.
    for (unsigned b = 0x80; b <= 0xFF; ++b)
        if (!one.cost[1][b - 0x80] && count < kMostUndefined) undefined[count++] = static_cast<unsigned char>(b);
    // Padding with the first entry is harmless because a hit is or-ed, not added. With an empty
    // list the padding is 0 and matches NUL bytes, which is why `bad` is used only when `count` is
    // not 0.
    for (int j = count; j < kMostUndefined; ++j) undefined[j] = count ? undefined[0] : 0;
    auto p = reinterpret_cast<Bytes>(bytes.data());
    std::size_t n = bytes.size(), high = 0, bad = 0;
    // Each byte adds at most 1 to `h` and to `e`, so a block must stay under 256 bytes or these
    // one-byte counters would wrap.
    constexpr std::size_t kBlock = 240;
    for (std::size_t start = 0; start < n; start += kBlock) {
        std::size_t end = std::min(n, start + kBlock);
        unsigned char h = 0, e = 0;
        for (std::size_t i = start; i < end; ++i) {
            unsigned char b = p[i];
            h += b >> 7;
            unsigned char hit = 0;
            for (int j = 0; j < kMostUndefined; ++j) hit |= b == undefined[j];
            e += hit;
        }
        high += h;
        bad += e;
    }
    Tally tally;
    // The undefined bytes are all high ones, so the difference can't go below zero: ten high
    // bytes, two of them undefined, give 8 characters and 2 errors.
    tally.chars = high - (count ? bad : 0);
    tally.errors = count ? bad : 0;
    return tally;
}

Tally scanModel(std::string_view bytes, bool complete, Model m, const ModelTables& models, const CostTables& t) {
    auto p = reinterpret_cast<Bytes>(bytes.data());
    int k = int(m);
    if (k < kTwoByteModels) return scanTwo(p, bytes.size(), complete, m, models.two[k], t);
    // `complete` is not passed on: a character of one byte can't be cut.
    return scanOne(p, bytes.size(), models.one[k - kTwoByteModels]);
}

// With a model mean of 6 nats, a deviation of 2 and a slack of 2, 100 characters averaging 9 nats
// have an excess of 1 and a standard error of 0.2, so the result is 5. The same excess over 400
// characters gives 10. A negative result means text commoner than the allowance.
double misfit(const Tally& tally, Model m, const ModelTables& models) {
    if (tally.chars == 0) return 0;
    double n = double(tally.chars + tally.errors);
    double slack = int(m) < kTwoByteModels ? kWideDomainSlack : kDomainSlack;
    double excess = double(tally.costS) / kUnitsPerNat / n - models.mean[int(m)] - slack;
    return excess / (models.deviation[int(m)] / std::sqrt(n));
}

Tally scanUtf16(std::string_view bytes, bool bigEndian, bool complete, const CostTables& t) {
    auto p = reinterpret_cast<Bytes>(bytes.data());
    std::size_t units = bytes.size() / 2;
    Tally tally;
    auto unitAt = [&](std::size_t j) -> unsigned {
        return bigEndian ? unsigned(p[2 * j]) << 8 | p[2 * j + 1] : unsigned(p[2 * j + 1]) << 8 | p[2 * j];
    };
    unsigned last = 0;
    for (std::size_t k = 0; k < units; ++k) {
        unsigned u = unitAt(k);
        if (u < 0x80) {
            // Controls other than tab and line breaks count as errors. The cost of other ASCII
            // goes straight into the sums, so that `chars` stays a count of characters outside
            // ASCII.
            if (u == 0 || (u < 0x20 && u != '\n' && u != '\r' && u != '\t'))
                tally.error();
            else
                tally.costS += kUtf16AsciiCost, tally.costT += kUtf16AsciiCost;
            last = 0;
            continue;
        }
        // Both halves of a surrogate pair make one character at the cost of a rare one, and the
        // second half is skipped.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unitAt(k + 1) >= 0xDC00 && unitAt(k + 1) <= 0xDFFF) {
            tally.add(t.rare & 0x7F, t.rare >> unit::kCostTShift & 0x7F);
            ++k;
            continue;
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            // A high surrogate in the last unit may have lost its partner to the cut; elsewhere a
            // lone surrogate is an error.
            if (k + 1 == units && u <= 0xDBFF)
                tally.cutAtEnd(complete);
            else
                tally.error();
            continue;
        }
        std::uint16_t c = t.unit[u];
        // A symbol repeated at once, as in a ruled line, costs kRunCost, so that long runs don't
        // swamp the score.
        if (u == last && (c & unit::kSymbol))
            tally.add(kRunCost, kRunCost);
        else
            tally.add(c & 0x7F, c >> unit::kCostTShift & 0x7F);
        last = u;
    }
    // An odd last byte is half a unit.
    if (bytes.size() % 2) tally.cutAtEnd(complete);
    return tally;
}

bool utf32Text(std::string_view bytes, bool bigEndian, std::size_t least) {
    auto p = reinterpret_cast<Bytes>(bytes.data());
    std::size_t n = bytes.size();
    // Short input is turned down by `least`; with `least` 0, empty input passes.
    if (n % 4 || n / 4 < least) return false;
    std::size_t nul = 0;
    for (std::size_t i = 0; i < n; i += 4) {
        std::uint32_t u = bigEndian ? std::uint32_t(p[i]) << 24 | p[i + 1] << 16 | p[i + 2] << 8 | p[i + 3]
                                    : std::uint32_t(p[i + 3]) << 24 | p[i + 2] << 16 | p[i + 1] << 8 | p[i];
        if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
        nul += u == 0;
    }
    // At most one NUL unit in 64: 128 units may hold two, 127 only one.
    return nul * 64 <= n / 4;
}

// ASCII text in UTF-16 has its zero bytes at even places when big-endian and at odd ones when
// little-endian.
NulPlaces nulPlaces(std::string_view bytes) {
    NulPlaces z;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == 0) (i % 2 ? z.odd : z.even)++;
    return z;
}

Tally scanHz(std::string_view bytes, const CostTables& t) {
    auto p = reinterpret_cast<Bytes>(bytes.data());
    std::size_t n = bytes.size();
    Tally tally;
    bool gb = false;
    for (std::size_t i = 0; i < n;) {
        unsigned b = p[i];
        // The tilde is handled in both modes, before pairs are read. An opening inside GB mode or
        // a closing outside it is an error, and two bytes are passed either way.
        if (b == '~' && i + 1 < n) {
            unsigned next = p[i + 1];
            if (next == '{' && !gb) {
                gb = true;
            } else if (next == '}' && gb) {
                gb = false;
            } else if (next != '~' && next != '\n') {
                tally.error();
            }
            i += 2;
            continue;
        }
        if (!gb) {
            // Only a tilde that is the input's last byte gets here.
            if (b == '~') tally.error();
            ++i;
            continue;
        }
        if (b < 0x21 || b > 0x7E || i + 1 == n || p[i + 1] < 0x21 || p[i + 1] > 0x7E) {
            // A line ends GB mode; anything else there is wrong.
            tally.error();
            gb = false;
            ++i;
            continue;
        }
        // Setting the top bits turns the pair into its GB2312 code: 0x56 0x50 is looked up as
        // 0xD6D0. A GBK character beyond GB2312 is an error, as HZ can't carry it.
        Cell c = t.pair[CostTables::index(b | 0x80, p[i + 1] | 0x80u)];
        if (c & (cell::kGbInvalid | cell::kOutsideGB2312))
            tally.error();
        else
            tally.add(gbCostS(c), gbCostT(c));
        i += 2;
    }
    if (gb) tally.error();
    return tally;
}

Tally scanIso2022Jp(std::string_view bytes, const ModelTables& models) {
    auto p = reinterpret_cast<Bytes>(bytes.data());
    std::size_t n = bytes.size();
    const ModelTables::Two& jis = models.two[int(Model::EucJp)];
    Tally tally;
    bool twoByte = false;
    for (std::size_t i = 0; i < n;) {
        unsigned b = p[i];
        if (b == 0x1B) {
            // `i + 1` is at most the length, so substr can't throw; near the end it returns fewer
            // bytes, which match no escape.
            std::string_view rest = bytes.substr(i + 1, 2);
            if (rest == "$B" || rest == "$@") {
                twoByte = true;
            } else if (rest == "(B" || rest == "(J") {
                twoByte = false;
            } else {
                // Only the escape byte is passed, and what follows is read in the mode already
                // set.
                tally.error();
                ++i;
                continue;
            }
            i += 3;
            continue;
        }
        if (!twoByte) {
            // ASCII (the caller saw no byte outside it) up to the next escape.
            const void* escape = std::memchr(p + i, 0x1B, n - i);
            i = escape ? std::size_t(static_cast<Bytes>(escape) - p) : n;
            continue;
        }
        // Pairs of 0x21-0x7E, looked up as EUC-JP's, up to anything else.
        while (i + 1 < n && p[i] - 0x21u <= 0x5Du && p[i + 1] - 0x21u <= 0x5Du) {
            // The seven-bit first byte is already the lead less 0x80: 0x24 0x22 finds entry
            // 0x24A2, that of EUC-JP's 0xA4A2.
            if (unsigned c = jis.pair[unsigned(p[i]) << 8 | (p[i + 1] | 0x80u)])
                tally.add(c, c);
            else
                tally.error();
            i += 2;
        }
        // Input may end in two-byte mode without an error, while scanHz counts one for a GB
        // section left open.
        if (i == n) break;
        b = p[i];
        // The escape is left in place for the top of the loop, which changes the mode.
        if (b == 0x1B) continue;
        if (b < 0x21 || b > 0x7E || i + 1 == n) {
            tally.error();
            twoByte = false;
            ++i;
            continue;
        }
        if (unsigned c = jis.pair[((b | 0x80u) - 0x80) << 8 | (p[i + 1] | 0x80u)])
            tally.add(c, c);
        else
            tally.error();
        i += 2;
    }
    return tally;
}

}  // namespace detect::detail
