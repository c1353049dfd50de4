#include "scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace detect::detail {

namespace {

using Bytes = const unsigned char*;

Bytes bytesOf(std::string_view s) { return reinterpret_cast<Bytes>(s.data()); }

bool asciiWord(Bytes p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return (w & 0x8080808080808080u) == 0;
}

// Moves `i` past ASCII bytes, eight at a time where it can.
std::size_t skipAscii(Bytes p, std::size_t i, std::size_t n) {
    while (i + 8 <= n && asciiWord(p + i)) i += 8;
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

// The loops that look at every byte count into a byte, in blocks of fewer
// than 256 and a whole number of vectors, without branches: so they are
// vectorised, sixteen bytes at a time or more.
constexpr std::size_t kCountBlock = 240;
using U8 = unsigned char;

// GB18030's four-byte form: bytes 0x81-0xFE, 0x30-0x39, 0x81-0xFE, 0x30-0x39,
// of which the ranges for the BMP past code page 936 and for the
// supplementary planes are characters. p[i + 1] exists.
enum class Four { No, Yes, Cut };

Four fourByte(Bytes p, std::size_t i, std::size_t n) {
    auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
    if (!in(p[i], 0x81, 0xFE) || !in(p[i + 1], 0x30, 0x39)) return Four::No;
    if (i + 2 < n && !in(p[i + 2], 0x81, 0xFE)) return Four::No;
    if (i + 3 < n && !in(p[i + 3], 0x30, 0x39)) return Four::No;
    if (i + 3 >= n) return Four::Cut;
    unsigned linear = ((p[i] - 0x81u) * 10 + (p[i + 1] - 0x30u)) * 1260 + (p[i + 2] - 0x81u) * 10 + (p[i + 3] - 0x30u);
    constexpr unsigned kBmpEnd = 39420;          // up to 0x8431A439
    constexpr unsigned kSupplementary = 189000;  // from 0x90308130
    constexpr unsigned kSupplementaryEnd = kSupplementary + 0x100000;
    return linear < kBmpEnd || (linear >= kSupplementary && linear < kSupplementaryEnd) ? Four::Yes : Four::No;
}

// The GB decoding from `i` to `stop`, a place where a character starts in
// every decoding (a byte below 0x30, or the end `n`); `last` is the cell of
// the character just before, for runs of symbols. It stops early where the
// decoding turns hopeless, and drops it.
void scanGB(Bytes p, std::size_t i, std::size_t stop, std::size_t n, bool complete, const CostTables& t, Tally& tally,
            std::size_t last = CostTables::kNoCell) {
    while (i < stop) {
        unsigned b = p[i];
        if (b < 0x80) {
            i = std::min(stop, skipAscii(p, i, stop));
            last = CostTables::kNoCell;
            continue;
        }
        if (b == 0x80) {
            tally.add(gbCostS(t.gbEuro), gbCostT(t.gbEuro));
            tally.outsideGB2312 = true;
            last = CostTables::kNoCell;
            ++i;
            continue;
        }
        if (i + 1 == n) {
            if (b == 0xFF)
                tally.error();
            else
                tally.cutAtEnd(complete);
            return;
        }
        std::size_t k = CostTables::index(b, p[i + 1]);
        Cell c = t.pair[k];
        if (!(c & cell::kGbInvalid)) {
            if (k == last && (c & cell::kGbSymbol))
                tally.add(kRunCost, kRunCost);
            else
                tally.add(gbCostS(c), gbCostT(c));
            tally.outsideGB2312 |= (c & cell::kOutsideGB2312) != 0;
            last = k;
            i += 2;
            continue;
        }
        last = CostTables::kNoCell;
        Four four = fourByte(p, i, n);
        if (four == Four::Yes) {
            tally.add(t.rare & 0x7F, t.rare >> unit::kCostTShift & 0x7F);
            tally.fourByte = true;
            i += 4;
            continue;
        }
        if (four == Four::Cut) {
            tally.cutAtEnd(complete);
            return;
        }
        tally.error();
        ++i;
        if (tally.hopeless(n - i)) {
            tally.dropped = true;
            break;
        }
    }
}

// The Big5 decoding, as scanGB.
void scanBig5(Bytes p, std::size_t i, std::size_t stop, std::size_t n, bool complete, const CostTables& t, Tally& tally,
              std::size_t last = CostTables::kNoCell) {
    while (i < stop) {
        unsigned b = p[i];
        if (b < 0x80) {
            i = std::min(stop, skipAscii(p, i, stop));
            last = CostTables::kNoCell;
            continue;
        }
        if (i + 1 == n) {
            if (b == 0x80 || b == 0xFF)
                tally.error();
            else
                tally.cutAtEnd(complete);
            return;
        }
        std::size_t k = CostTables::index(b, p[i + 1]);
        Cell c = t.pair[k];
        if (!(c & cell::kBig5Invalid)) {
            unsigned cost = k == last && (c & cell::kBig5Symbol) ? kRunCost : big5Cost(c);
            tally.add(cost, cost);
            last = k;
            i += 2;
            continue;
        }
        last = CostTables::kNoCell;
        tally.error();
        ++i;
        if (tally.hopeless(n - i)) {
            tally.dropped = true;
            break;
        }
    }
}

// CostTables::index of the pair at `p`, from one load of both bytes.
std::size_t pairKey(Bytes p) {
    std::uint16_t w;
    std::memcpy(&w, p, 2);
    if constexpr (std::endian::native == std::endian::little) w = std::uint16_t(w >> 8 | w << 8);
    return std::size_t(w) - 0x8000;
}

// Bit k set where byte k of the 64 at `p` is outside ASCII.
std::uint64_t highBits(Bytes p) {
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        bits |= std::uint64_t(unsigned(_mm_movemask_epi8(v))) << (16 * k);
    }
#else
    for (int w = 0; w < 8; ++w) {
        std::uint64_t x;
        std::memcpy(&x, p + 8 * w, 8);
        // The top bit of each byte, gathered into the top byte by one multiplication.
        bits |= (((x & 0x8080808080808080u) >> 7) * 0x0102040810204080u >> 56) << (8 * w);
    }
#endif
    return bits;
}

// The lead bytes among the high bytes of a block, when every byte outside
// ASCII leads or ends a pair: in a run of them, those at even distance from
// the run's start (the byte after a run of odd length ends its last pair).
// `carry` says whether the block's first byte ends a pair begun in the last
// block, and is set for the next. The odd/even-run arithmetic is the one
// JSON parsers use to find escaped characters after runs of backslashes.
constexpr std::uint64_t kEvenBits = 0x5555555555555555u;

std::uint64_t leadBits(std::uint64_t high, std::uint64_t& carry) {
    constexpr std::uint64_t kOdd = 0xAAAAAAAAAAAAAAAAu;
    std::uint64_t potential = high & ~carry;
    std::uint64_t code = (((potential << 1) | kOdd) - potential) ^ kOdd;
    std::uint64_t leads = code & high;
    carry = leads >> 63;
    return leads;
}

// Length of the well-formed UTF-8 sequence at p[i] (Unicode's table of
// well-formed byte sequences), 0 when there is none, or -1 when the input
// ends inside one that is well-formed so far.
int utf8Sequence(Bytes p, std::size_t i, std::size_t n, char32_t& c) {
    unsigned b = p[i];
    int len;
    unsigned lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        c = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        c = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (int k = 1; k < len; ++k) {
        if (i + std::size_t(k) >= n) return -1;
        unsigned x = p[i + std::size_t(k)];
        if (x < lo || x > hi) return 0;
        lo = 0x80, hi = 0xBF;
        c = c << 6 | (x & 0x3F);
    }
    return len;
}

}  // namespace

ByteCounts countBytes(std::string_view bytes) {
    Bytes p = bytesOf(bytes);
    std::size_t n = bytes.size();
    ByteCounts c;
    for (std::size_t start = 0; start < n; start += kCountBlock) {
        std::size_t end = std::min(n, start + kCountBlock);
        U8 nul = 0, control = 0, high = 0;
        for (std::size_t i = start; i < end; ++i) {
            U8 b = p[i];
            nul += b == 0;
            control += (U8(b - 1) < 0x1F && U8(b - 9) > 4 && b != 0x1B) | (b == 0x7F);
            high += b >> 7;
        }
        c.nul += nul;
        c.control += control;
        c.high += high;
    }
    return c;
}

// A byte that breaks UTF-8 can break the check at up to four places.
constexpr std::size_t kCheckErrorShare = kMaxErrorShare / 4;

// Every byte is looked at with the three before it: it is a continuation
// byte exactly when a lead byte one, two or three bytes before asks for one,
// and is none of the bytes UTF-8 never has (0xC0, 0xC1, 0xF5-0xFF) nor a
// second byte out of its lead's range.
Utf8Check checkUtf8(std::string_view bytes) {
    Bytes p = bytesOf(bytes);
    std::size_t n = bytes.size();
    Utf8Check r;
    auto bad = [](U8 b, U8 p1, U8 p2, U8 p3) -> U8 {
        U8 cont = (b & 0xC0) == 0x80;
        U8 expect = U8(p1 >= 0xC0) | U8(p2 >= 0xE0) | U8(p3 >= 0xF0);
        return U8(cont ^ expect) | U8(U8(b - 0xC0) < 2) | U8(b >= 0xF5) | U8(U8(p1 == 0xE0) & U8(b < 0xA0)) |
               U8(U8(p1 == 0xED) & U8(b > 0x9F)) | U8(U8(p1 == 0xF0) & U8(b < 0x90)) |
               U8(U8(p1 == 0xF4) & U8(b > 0x8F));
    };
    auto lead = [](U8 b) -> U8 { return U8(b - 0xC2) <= 0xF4 - 0xC2; };
    // A character of three bytes counts at its lead; one of four at its
    // second byte, and only in the planes in use (U+10000-U+31FFF: symbols,
    // emoji, the ideographs' extensions; U+E0000-U+E0FFF: tags and variation
    // selectors): GB and Big5 text make the others now and then (鹂。 is
    // F0 BF A1 A3 in GB2312).
    auto wide = [](U8 b, U8 p1) -> U8 {
        return U8(U8(b - 0xE0) <= 0x0F) | U8(U8(p1 == 0xF0) & U8(U8(b - 0x90) <= 0xB1 - 0x90)) |
               U8(U8(p1 == 0xF3) & U8(b == 0xA0));
    };
    std::size_t head = std::min<std::size_t>(n, 3);
    for (std::size_t i = 0; i < head; ++i) {
        r.errors += bad(p[i], i >= 1 ? p[i - 1] : 0, i >= 2 ? p[i - 2] : 0, 0);
        r.leads += lead(p[i]);
        r.wide += wide(p[i], i >= 1 ? p[i - 1] : 0);
    }
    for (std::size_t start = head; start < n; start += kCountBlock) {
        std::size_t end = std::min(n, start + kCountBlock);
        U8 errors = 0, leads = 0, wides = 0;
        for (std::size_t i = start; i < end; ++i) {
            errors += bad(p[i], p[i - 1], p[i - 2], p[i - 3]);
            leads += lead(p[i]);
            wides += wide(p[i], p[i - 1]);
        }
        r.errors += errors;
        r.leads += leads;
        r.wide += wides;
        if (r.errors * kCheckErrorShare > r.leads + r.errors + (n - end)) {
            r.hopeless = true;
            return r;
        }
    }
    // Past the end: a sequence that still asks for bytes is cut.
    r.cut = (n >= 1 && p[n - 1] >= 0xC0) || (n >= 2 && p[n - 2] >= 0xE0) || (n >= 3 && p[n - 3] >= 0xF0);
    // The sequence cut off is no whole one: the last lead byte begins it.
    if (r.cut) {
        std::size_t k = n - 1;
        while (k > 0 && k + 3 >= n && (p[k] & 0xC0) == 0x80) --k;
        if (p[k] >= 0xF0)
            r.wide -= k + 1 < n ? wide(p[k + 1], p[k]) : 0;
        else
            r.wide -= wide(p[k], k >= 1 ? p[k - 1] : 0);
    }
    return r;
}

// Both decodings side by side. While every byte outside ASCII leads or ends
// a pair valid in both, they take the same pairs, and one lookup serves both:
// the leads of 64 bytes at a time are found at once, without a walk from
// byte to byte, and the costs of a block's pairs are added in one sum. Where
// the decodings part, each goes its own way to the next byte below 0x30,
// which neither takes as part of a character, and they meet again there.
void scanLegacy(std::string_view bytes, bool complete, const CostTables& t, Tally& gb, Tally& big5) {
    Bytes p = bytesOf(bytes);
    std::size_t n = bytes.size();
    std::size_t both = 0;  // characters found side by side
    std::uint64_t gbS = 0, gbT = 0, big5T = 0, outside = 0;
    // The last pair and where it ended, for runs of symbols.
    std::size_t lastKey = CostTables::kNoCell, lastEnd = 0;
    auto add = [&](Cell sum) {
        gbS += gbCostS(sum);
        gbT += gbCostT(sum);
        big5T += big5Cost(sum);
        both += sum >> cell::kCountShift & 0x3F;
        outside |= sum >> cell::kOutsideShift & 0x3F;
    };
    auto flush = [&] {
        gb.chars += both;
        big5.chars += both;
        gb.costS += gbS;
        gb.costT += gbT;
        big5.costS += big5T;
        big5.costT += big5T;
        gb.outsideGB2312 |= outside != 0;
        both = gbS = gbT = big5T = outside = 0;
    };
    // Where the decodings part at `at`: each alone to the next meeting
    // place, which it returns; or n when one of them turned hopeless and the
    // other went on alone to the end.
    auto part = [&](std::size_t at) -> std::size_t {
        flush();
        std::size_t stop = at + 1;
        while (stop < n && p[stop] >= 0x30) ++stop;
        std::size_t last = lastEnd == at ? lastKey : CostTables::kNoCell;
        scanGB(p, at, stop, n, complete, t, gb, last);
        scanBig5(p, at, stop, n, complete, t, big5, last);
        if (!gb.dropped && !big5.dropped) return stop;
        if (!gb.dropped) scanGB(p, stop, n, n, complete, t, gb);
        if (!big5.dropped) scanBig5(p, stop, n, n, complete, t, big5);
        return n;
    };
    // A symbol repeating the pair before it: the run's cost replaces its own
    // in the decodings where it is a symbol.
    auto run = [](Cell c) {
        constexpr Cell kRun = Cell(kRunCost) << cell::kGbCostSShift | Cell(kRunCost) << cell::kGbCostTShift |
                              Cell(kRunCost) << cell::kBig5CostShift;
        constexpr Cell kGbLanes = Cell(0xFFFFFFFF) << cell::kGbCostSShift;
        constexpr Cell kBig5Lane = Cell(0xFFFF) << cell::kBig5CostShift;
        if (c & cell::kGbSymbol) c = (c & ~kGbLanes) | (kRun & kGbLanes);
        if (c & cell::kBig5Symbol) c = (c & ~kBig5Lane) | (kRun & kBig5Lane);
        return c;
    };
    std::size_t base = 0;
    std::uint64_t carry = 0;
    unsigned char tail[64];
    while (base < n) {
        std::uint64_t leads;
        if (base + 64 <= n) {
            leads = leadBits(highBits(p + base), carry);
        } else {
            std::memset(tail, 0, sizeof tail);
            std::memcpy(tail, p + base, n - base);
            leads = leadBits(highBits(tail), carry);
        }
        // A lead that is the input's last byte has no trail to look up.
        std::size_t lastLead = n;
        if (base + 64 >= n) {
            std::uint64_t end = std::uint64_t(1) << (n - 1 - base);
            if (leads & end) lastLead = n - 1, leads &= ~end;
        }
        // The block's cells, lane by lane: 32 at most, of 127 at most.
        Cell sum = 0;
        std::size_t resume = 0;
        // The pair at `a`, into the sum; false where the decodings part.
        auto take = [&](std::size_t a) {
            std::size_t key = pairKey(p + a);
            Cell c = t.pair[key];
            if (c & cell::kEitherInvalid) [[unlikely]] {
                add(sum);
                sum = 0;
                resume = part(a);
                return false;
            }
            if (key == lastKey && a == lastEnd) [[unlikely]]
                c = run(c);
            lastKey = key;
            lastEnd = a + 2;
            sum += c;
            return true;
        };
        if ((leads == kEvenBits || leads == ~kEvenBits) && base + 64 < n) {
            // A pair every two bytes, the commonest block of Chinese text:
            // taken at a fixed stride.
            std::size_t a = base + (leads & 1 ? 0 : 1), end = a + 64;
            while (a < end && take(a)) a += 2;
        } else {
            std::uint64_t rest = leads;
            while (rest && take(base + unsigned(__builtin_ctzll(rest)))) rest &= rest - 1;
        }
        add(sum);
        if (!resume && lastLead < n) resume = part(lastLead);
        if (resume) {
            base = resume;
            carry = 0;
            lastKey = CostTables::kNoCell;
        } else {
            base += 64;
        }
    }
    flush();
}

void scanEachAlone(std::string_view bytes, bool complete, const CostTables& t, Tally& gb, Tally& big5) {
    Bytes p = bytesOf(bytes);
    std::size_t n = bytes.size();
    scanGB(p, 0, n, n, complete, t, gb);
    scanBig5(p, 0, n, n, complete, t, big5);
}

namespace {

bool asciiLetter(unsigned b) { return (b | 0x20) - 'a' < 26; }
bool asciiUpper(unsigned b) { return b - 'A' < 26; }

}  // namespace

Tally scanUtf8(std::string_view bytes, bool complete, const CostTables& t) {
    Bytes p = bytesOf(bytes);
    std::size_t n = bytes.size();
    Tally tally;
    char32_t last = 0;
    // The script of the character of two bytes just before, if it was one,
    // and whether it was a small letter.
    unsigned lastScript = two::kNoScript;
    bool lastSmall = false;
    bool alphabet = false;  // a letter of a script other than Latin
    for (std::size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            i = skipAscii(p, i, n);
            last = 0;
            lastScript = two::kNoScript;
            continue;
        }
        char32_t c = 0;
        int len = utf8Sequence(p, i, n, c);
        if (len == 2) {
            std::uint16_t u = t.twoByte[c - 0x80];
            unsigned cost = u & 0x7Fu;
            unsigned script = two::scriptOf(u);
            bool before = i > 0 && asciiLetter(p[i - 1]), after = i + 2 < n && asciiLetter(p[i + 2]);
            if (c == last && script == two::kNoScript) {
                cost = kRunCost;
            } else if (script == two::kMark) {
                if (lastScript == two::kNoScript && !before) cost += kBareMarkCost;
            } else if (script != two::kNoScript) {
                if (script == two::kLatin) {
                    if (!before && !after) cost += kBareLatinCost;
                } else {
                    cost += kMixedScriptCost * (unsigned(before) + unsigned(after));
                    // A letter of its script next to it, on either side.
                    bool neighbour = lastScript == script;
                    char32_t next = 0;
                    if (!neighbour && i + 3 < n && utf8Sequence(p, i + 2, n, next) == 2)
                        neighbour = two::scriptOf(t.twoByte[next - 0x80]) == script;
                    if (!neighbour) cost += kBareLetterCost;
                }
                if (lastScript != two::kNoScript && lastScript != script) cost += kMixedScriptCost;
                bool smallBefore =
                    lastScript == script ? lastSmall : script == two::kLatin && before && !asciiUpper(p[i - 1]);
                if ((u & two::kUpper) && smallBefore) cost += kCaseBreakCost;
                alphabet |= script != two::kLatin;
            }
            tally.add(cost, cost);
            if (script != two::kMark) {
                lastScript = script;
                lastSmall = (u & two::kLower) != 0;
            }
            last = c;
            i += 2;
            continue;
        }
        lastScript = two::kNoScript;
        if (len == 4 && !(c <= 0x323AF || (c >= 0xE0000 && c <= 0xE0FFF))) {
            // A plane nothing is written in: as good as a wrong byte.
            tally.error();
            last = 0;
            i += 4;
            continue;
        }
        if (len > 0) {
            std::uint16_t u = c < 0x10000 ? t.unit[c] : t.rare;
            bool run = c == last && (u & unit::kSymbol);
            tally.add(run ? kRunCost : u & 0x7Fu, run ? kRunCost : u >> unit::kCostTShift & 0x7Fu);
            last = c;
            i += std::size_t(len);
            continue;
        }
        if (len < 0) {
            tally.cutAtEnd(complete);
            break;
        }
        tally.error();
        last = 0;
        ++i;
        if (tally.hopeless(n - i)) {
            tally.dropped = true;
            break;
        }
    }
    if (alphabet && std::none_of(p, p + n, [](unsigned char b) { return asciiLetter(b); })) {
        tally.costS += kAlphabetCost;
        tally.costT += kAlphabetCost;
    }
    return tally;
}

bool latinText(std::string_view bytes, const CostTables& t) {
    Bytes p = bytesOf(bytes);
    std::size_t n = bytes.size();
    bool found = false;
    // The word so far: its letters, ASCII and not, whether one is small, and
    // whether a capital follows the first letter.
    std::size_t letters = 0;
    bool ascii = false, latin = false, small = false, capitalLater = false;
    auto letter = [&](bool isAscii, bool upper) {
        ascii |= isAscii;
        latin |= !isAscii;
        small |= !upper;
        capitalLater |= upper && letters > 0;
        ++letters;
    };
    auto endWord = [&] {
        found |= ascii && latin && (!small || !capitalLater);
        letters = 0;
        ascii = latin = small = capitalLater = false;
    };
    for (std::size_t i = 0; i < n;) {
        unsigned b = p[i];
        if (b < 0x80 && found) {
            // Only the characters outside ASCII matter now.
            i = skipAscii(p, i, n);
            continue;
        }
        if (b < 0x80) {
            if (asciiLetter(b))
                letter(true, asciiUpper(b));
            else
                endWord();
            ++i;
            continue;
        }
        if (b < 0xC2 || b > 0xDF || i + 1 == n || (p[i + 1] & 0xC0) != 0x80) {
            // No character of two bytes: wider, cut at the end, or wrong.
            char32_t c = 0;
            if (utf8Sequence(p, i, n, c) < 0) break;
            return false;
        }
        std::uint16_t u = t.twoByte[((b & 0x1Fu) << 6 | (p[i + 1] & 0x3Fu)) - 0x80];
        if (two::scriptOf(u) == two::kLatin)
            letter(false, (u & two::kUpper) != 0);
        else if (u & two::kLatin1Symbol)
            endWord();
        else
            return false;
        i += 2;
    }
    endWord();
    return found;
}

bool utf16Text(std::string_view bytes, bool bigEndian, bool complete) {
    Bytes p = bytesOf(bytes);
    std::size_t n = bytes.size();
    if (n % 2 && complete) return false;
    std::size_t units = n / 2, nul = 0;
    auto unitAt = [&](std::size_t j) -> unsigned {
        return bigEndian ? unsigned(p[2 * j]) << 8 | p[2 * j + 1] : unsigned(p[2 * j + 1]) << 8 | p[2 * j];
    };
    for (std::size_t k = 0; k < units; ++k) {
        unsigned u = unitAt(k);
        nul += u == 0;
        if (u >= 0xDC00 && u <= 0xDFFF) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (k + 1 == units) return !complete && n % 2 == 0;
            unsigned next = unitAt(k + 1);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            ++k;
        }
    }
    return nul * 64 <= units;
}

}  // namespace detect::detail
