// The byte form: one scan of the input in blocks of 64 bytes that writes the
// table's output of each pair and looks only for the pairs a phrase may
// change and the pairs without counterpart (a table lookup each). At such a pair
// the scan goes back to the last place no phrase occurrence spans, covers
// from there as the whole stream would be covered, up to the next such place
// after the pair, and writes the targets of the phrases chosen over the
// per-character output. Every other stretch is the table's output already,
// whatever its cover.
#include <codepage/codepage.h>
#include <codepage/cp950.h>
#include <convert/grid.h>

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dictionary.h"
#include "segmenter.h"

namespace phrases {

namespace {

constexpr std::uint8_t kTaken = 1, kFirst = 2, kMissing = 4, kTrigger = 8, kShown = 16;
constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

namespace grid = basBIG2GB::grid;

constexpr std::uint16_t kFill = grid::kFill;

// The table index of the pair lead, trail of the direction's source grid, -1
// where it is no pair of it.
int positionOf(Direction direction, unsigned lead, unsigned trail) {
    const unsigned code = lead << 8 | trail;
    return direction == Direction::GB2BIG ? grid::gbIndex(code) : grid::big5Index(code);
}

// Bytes that are never part of a taken pair nor lead a code page 936
// character: a piece may end after one.
bool endsPieces(Direction direction, unsigned char b) {
    if (b == 0x80 || b == 0xFF) return true;
    return direction == Direction::GB2BIG ? b < 0x80 : b < 0x40 || b == 0x7F;
}

#if defined(__SSE2__)
// The pairs the module takes in b[0, 64), b[0] the start of a unit (b[64] is
// read too): bit p of `taken` where one starts at byte p, as the grid's block
// reader finds them. False where the block needs the byte-by-byte walk: where
// the block reader says so, or at a byte 0x80 or above outside a taken pair.
template <class Grid>
[[gnu::always_inline]] inline bool readBlock(const unsigned char* b, std::uint64_t& taken) {
    grid::Block block;
    if (!grid::readBlock<Grid>(b, block)) return false;
    taken = block.taken;
    return (grid::rangeMask64(b, 0x80, 0xFF) & ~(taken | taken << 1)) == 0;
}
#endif

}  // namespace

struct ByteConverter::Impl {
    Direction direction;
    Missing missing;
    bool ready = false;                            // the tables were loaded
    bool aligned = false;                          // every entry has two bytes: output offsets are input offsets
    const Dictionary::Impl* dictionary = nullptr;  // none: no phrases
    std::vector<std::int16_t> entries;
    std::vector<std::uint8_t> flags;  // by pair code
    // By the pair's two bytes as a word in memory order (lead | trail << 8):
    // the table's code for it, also in memory order (aligned only); and 1
    // where it is taken, and without counterpart or where a phrase may change
    // the table's code (against this converter's copy of the table).
    std::vector<std::uint16_t> output;
    std::vector<std::uint8_t> attention;
    Triggers triggers;
    std::vector<std::uint64_t> ownTriggers;  // what `triggers` views when they are this converter's own
    // The dictionary's longest phrase starting with two codes of the same
    // hash as these (0 for none), its table held here for the walk's loads.
    const std::uint8_t* startLength = nullptr;
    std::size_t longestStart(std::uint16_t first, std::uint16_t second) const {
        return startLength[Dictionary::Impl::startHash(std::uint32_t(first) << 16 | second)];
    }
    // When pairs are shown, a bit per pair in memory order, as `attention`
    // (small, for a second look at a block's pairs): a word's first code, a
    // word's second, and to look at otherwise.
    std::vector<std::uint64_t> firstWords, secondWords, lookWords;
    bool second(unsigned word) const { return secondWords[word >> 6] >> (word & 63) & 1; }
    std::uint16_t mark;

    // Over `table` when given, else over the module's table as it is now;
    // the pairs whose code has Looker::kFirst in `shown` are shown (see
    // ByteScan::show).
    Impl(Direction d, const Dictionary* dict, Missing m, const std::int16_t* table = nullptr,
         const std::uint8_t* shown = nullptr)
        : direction(d), missing(m), mark(d == Direction::GB2BIG ? grid::kBig5Mark : grid::kGbMark) {
        const bool gb = d == Direction::GB2BIG;
        if (!table) {
            // The module's converter loads the tables first if need be.
            const basBIG2GB::ByteConverter module(d);
            if (!module.ready()) return;
            table = gb ? basBIG2GB::GBOrder : basBIG2GB::BIG5Order;
        }
        ready = true;
        entries.assign(table, table + (gb ? basBIG2GB::kGBCount : basBIG2GB::kBIG5Count));
        aligned = true;
        for (std::int16_t e : entries) aligned = aligned && std::uint16_t(e) >= 0x100;
        if (aligned && dict && dict->size() > 0) dictionary = &dict->impl();
        // A phrase with a code the module does not take as a pair could
        // match bytes the module reads otherwise: such a dictionary is not
        // used.
        if (dictionary && !dictionary->pairsOnly[gb ? 0 : 1]) dictionary = nullptr;
        if (dictionary) startLength = dictionary->longestStart;
        if (dictionary) {
            const Dictionary::Impl& di = *dictionary;
            // Where this copy has the entries the dictionary's marks assume,
            // every unit whose target differs from its entry or whose entry
            // is the fill code is marked (a marked unit whose target is the
            // entry after all only makes a stretch be covered that gives the
            // table's output anyway): the dictionary's triggers serve.
            bool assumed = di.entriesKnown;
            for (std::size_t k = 0; assumed && k < di.knownCodes.size(); ++k) {
                const std::uint16_t c = di.knownCodes[k];
                assumed = std::uint16_t(entries[std::size_t(positionOf(d, c >> 8, c & 0xFF))]) == di.knownEntries[k];
            }
            if (assumed) {
                triggers = di.triggers;
            } else {
                ownTriggers.assign(Triggers::kCodeWords + Triggers::kPairWords + Triggers::kContextWords, 0);
                std::uint64_t* codes = ownTriggers.data();
                std::uint64_t* pairs = codes + Triggers::kCodeWords;
                std::uint64_t* contexts = pairs + Triggers::kPairWords;
                for (std::size_t p = 0; p < di.length.size(); ++p) {
                    const std::size_t at = di.offset[p];
                    for (std::size_t k = 0; k < di.length[p]; ++k) {
                        // A unit without counterpart that a phrase covers is no loss.
                        const std::uint16_t c = di.source[at + k];
                        const auto e = std::uint16_t(entries[std::size_t(positionOf(d, c >> 8, c & 0xFF))]);
                        if (e != di.target[at + k] || e == kFill)
                            Triggers::add(codes, pairs, contexts, di.source, at, di.length[p], k);
                    }
                }
                triggers = {codes, pairs, contexts};
            }
        }
        flags.assign(65536, 0);
        attention.assign(65536, 0);
        if (shown) firstWords.assign(1024, 0), secondWords.assign(1024, 0), lookWords.assign(1024, 0);
        if (aligned) output.assign(65536, 0);
        for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
            for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
                const int pos = positionOf(d, lead, trail);
                if (pos < 0) continue;
                const std::uint16_t code = std::uint16_t(lead << 8 | trail);
                std::uint8_t f = kTaken;
                if (std::uint16_t(entries[std::size_t(pos)]) == kFill) f |= kMissing;
                if (dictionary && dictionary->starts(code)) f |= kFirst;
                if (dictionary && triggers.code(code)) f |= kTrigger;
                if (shown && (shown[code] & Looker::kFirst)) f |= kShown;
                const unsigned word = lead | trail << 8;
                if (shown) {
                    firstWords[word >> 6] |= std::uint64_t((f & kShown) != 0) << (word & 63);
                    secondWords[word >> 6] |= std::uint64_t((shown[code] & Looker::kSecond) != 0) << (word & 63);
                    lookWords[word >> 6] |= std::uint64_t((f & (kMissing | kTrigger)) != 0) << (word & 63);
                }
                flags[code] = f;
                attention[word] = (f & (kMissing | kTrigger | kShown)) != 0;
                if (aligned) {
                    const auto e = std::uint16_t(entries[std::size_t(pos)]);
                    const unsigned char bytes[2] = {static_cast<unsigned char>(e >> 8),
                                                    static_cast<unsigned char>(e & 0xFF)};
                    std::memcpy(&output[word], bytes, 2);
                }
            }
    }

    // The source character of a taken pair, for the loss report.
    char32_t sourceCharacter(unsigned lead, unsigned trail) const {
        if (direction == Direction::BIG2GB) {
            char32_t c = codepage::cp950::Decode(std::uint16_t(lead << 8 | trail));
            return c ? c : char32_t(0xDC00 + lead);
        }
        char16_t units[2];
        return codepage::AnsiChrUnits(int(lead << 8 | trail), units) == 1 ? char32_t(units[0])
                                                                          : char32_t(0xDC00 + lead);
    }
};

namespace {

// One call's walk over b[0, n) for a converter's inside (Inside, which is
// private to it): it writes each unit's per-character output, and over it
// what phrases and the mark change.
template <bool kWrite, class Inside>
class ByteScan {
public:
    ByteScan(const Inside& m, const unsigned char* b, std::size_t n, bool atEnd, char* out, std::uint64_t offset,
             Losses& losses, std::vector<std::uint64_t>* shown = nullptr)
        : m_(m),
          d_(m.dictionary),
          b_(b),
          n_(n),
          atEnd_(atEnd),
          out_(out),
          offset_(offset),
          losses_(losses),
          shown_(shown) {}

    // Returns the prefix settled; `written` its output's length.
    std::size_t run(std::size_t& written) {
        bool ended = false;
        if (!m_.aligned) {
            const std::size_t used = forward(0, kNever, ended);
            written = o_;
            return used;
        }
        const std::size_t used = blocks();
        written = used;
        return used;
    }

private:
    std::uint16_t code(std::size_t at) const { return std::uint16_t(b_[at] << 8 | b_[at + 1]); }

    // The walk in blocks, then the rest byte by byte.
    std::size_t blocks() {
        std::size_t i = 0;
        std::size_t settled = 0;   // a place where a stretch may start: all before it is final
        std::size_t runStart = 0;  // where the pairs in a row that end at i start
        bool ended = false;
#if defined(__SSE2__)
        const bool big5 = m_.direction == Direction::BIG2GB;
        const std::uint8_t* const attention = m_.attention.data();
        const std::uint16_t* const output = m_.output.data();
        // Local copies: the stores below through char could alias the members.
        const unsigned char* const b = b_;
        char* const out = out_;
        // Room for a block, the byte after it and the pair after its last.
        while (i + 68 <= n_) {
            std::uint64_t taken;
            if (!(big5 ? readBlock<grid::Big5>(b + i, taken) : readBlock<grid::Gb>(b + i, taken))) {
                const std::size_t r = forward(back(i, std::max(settled, runStart)), i + 63, ended);
                if (ended) return r;
                i = settled = runStart = r;
                continue;
            }
            // The table's output of the block, and the pairs to look at.
            if (kWrite) {
                for (int k = 0; k < 4; ++k)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16 * k),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16 * k)));
            }
            if (kWrite && !d_ && !shown_) {
                // Without phrases only the pairs without counterpart need a
                // look, and their output tells them: the fill code's two
                // spaces at a taken pair (no other entry writes them).
                for (std::uint64_t t = taken; t; t &= t - 1) {
                    const int p = __builtin_ctzll(t);
                    std::uint16_t w;
                    std::memcpy(&w, b + i + p, 2);
                    std::memcpy(out + i + p, &output[w], 2);
                }
                std::uint64_t spaces = 0;
                for (int k = 0; k < 4; ++k) {
                    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i + 16 * k));
                    spaces |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')))))
                              << 16 * k;
                }
                // The second byte of a pair at 63 is the next block's first.
                const std::uint64_t second = spaces >> 1 | (taken >> 63 ? std::uint64_t(out[i + 64] == ' ') << 63 : 0);
                for (std::uint64_t t = taken & spaces & second; t; t &= t - 1) {
                    const std::size_t at = i + std::size_t(__builtin_ctzll(t));
                    if (at < settled) continue;
                    noCounterpart(at);
                    settled = at + 2;
                }
                const std::uint64_t singles = ~(taken | taken << 1);
                if (singles) runStart = i + 64 - std::size_t(__builtin_clzll(singles));
                i += taken >> 63 ? 65 : 64;
                continue;
            }
            std::uint64_t marked = 0;
            for (std::uint64_t t = taken; t; t &= t - 1) {
                const int p = __builtin_ctzll(t);
                std::uint16_t w;
                std::memcpy(&w, b + i + p, 2);
                if (kWrite) std::memcpy(out + i + p, &output[w], 2);
                marked |= std::uint64_t(attention[w]) << p;
            }
            if (shown_) {
                // The pairs shown, and only the others left to look at.
                // A word's first code before a word's second (the bytes after
                // a pair at 63 can be read).
                const std::uint64_t* const firstWords = m_.firstWords.data();
                const std::uint64_t* const secondWords = m_.secondWords.data();
                const std::uint64_t* const lookWords = m_.lookWords.data();
                std::uint64_t shown = 0, look = 0;
                for (std::uint64_t t = marked; t; t &= t - 1) {
                    const int p = __builtin_ctzll(t);
                    std::uint16_t w, after;
                    std::memcpy(&w, b + i + p, 2);
                    std::memcpy(&after, b + i + p + 2, 2);
                    shown |= (firstWords[w >> 6] >> (w & 63) & secondWords[after >> 6] >> (after & 63) & 1) << p;
                    look |= (lookWords[w >> 6] >> (w & 63) & 1) << p;
                }
                marked &= look;
                if (shown) show(i, shown);
            }
            // Of the marked pairs, those a phrase may change here (by the
            // triggers' pair test, without a branch on it) and those without
            // counterpart: the rest need nothing.
            std::uint64_t hits = 0, missing = 0;
            for (std::uint64_t t = marked; t; t &= t - 1) {
                const int p = __builtin_ctzll(t);
                const std::size_t at = i + std::size_t(p);
                const std::uint16_t c = code(at);
                const std::uint8_t f = m_.flags[c];
                const bool hit = (f & kTrigger) &&
                                 (m_.triggers.pair(at >= 2 ? code(at - 2) : 0, c) | m_.triggers.pair(c, code(at + 2)));
                hits |= std::uint64_t(hit) << p;
                missing |= std::uint64_t((f & kMissing) != 0) << p;
            }
            const std::uint64_t singles = ~(taken | taken << 1);
            const std::size_t next = i + (taken >> 63 ? 65 : 64);
            bool jumped = false;
            for (std::uint64_t look = hits | missing; look; look &= look - 1) {
                const int p = __builtin_ctzll(look);
                const std::size_t t = i + std::size_t(p);
                if (t < settled) continue;
                if (!(hits >> p & 1) || !inContext(t)) {
                    // No phrase changes this pair here. One without
                    // counterpart would be marked in any phrase, so none
                    // spans it: nothing spans the place after it either.
                    if (missing >> p & 1) noCounterpart(t), settled = t + 2;
                    continue;
                }
                const std::uint64_t before = singles & ((std::uint64_t(1) << p) - 1);
                const std::size_t from = before ? i + 64 - std::size_t(__builtin_clzll(before)) : runStart;
                const std::size_t r = forward(back(t, std::max(settled, from)), t, ended);
                if (ended) return r;
                settled = r;
                if (r >= next) {
                    i = runStart = r;
                    jumped = true;
                    break;
                }
            }
            if (jumped) continue;
            if (singles) runStart = i + 64 - std::size_t(__builtin_clzll(singles));
            i = next;
        }
#endif
        return forward(back(i, std::max(settled, runStart)), kNever, ended);
    }

    // The triggers' context test for the taken pair at `at`, a hit of the
    // pair test in the block walk (the pair after it can be read); true where
    // the second pair after it can't be read.
    bool inContext(std::size_t at) const {
        if (at + 6 > n_) return true;
        return m_.triggers.context(at >= 4 ? code(at - 4) : 0, at >= 2 ? code(at - 2) : 0, code(at), code(at + 2),
                                   code(at + 4));
    }

    // The last place at or before x, and not before `floor` (one such place,
    // x and floor both starts of pairs in one row of pairs), that no phrase
    // occurrence spans; one that may still grow past the end counts too,
    // unless the stream ends there.
    std::size_t back(std::size_t x, std::size_t floor) {
        if (!d_) return x;
        const std::size_t longest = 2 * std::size_t(d_->maxLength);
        for (std::size_t s = x; s >= floor + 2;) {
            s -= 2;
            if (x - s >= longest) break;
            if (2 * std::size_t(d_->longestFrom[code(s)]) <= x - s) continue;
            if (s + 4 <= n_ && 2 * m_.longestStart(code(s), code(s + 2)) <= x - s) continue;
            const unsigned char* at = b_ + s;
            auto unit = [at](std::size_t k) { return std::uint16_t(at[2 * k] << 8 | at[2 * k + 1]); };
            const std::size_t avail = (n_ - s) / 2;
            const int found = d_->matches(unit, avail, matches_);
            if ((found && 2 * std::size_t(matches_[found - 1].length) > x - s) ||
                (!atEnd_ && n_ - s < longest && d_->open(unit, avail, (n_ - s) & 1, b_[n_ - 1])))
                x = s;
        }
        return x;
    }

    // The pairs at + p for the bits p of `pairs`, for the word converter:
    // each taken pair whose code is shown, in stream order (some again), at
    // least those before the place the scan settles.
    void show(std::size_t at, std::uint64_t pairs) {
        shown_->push_back(at);
        shown_->push_back(pairs);
    }

    void noCounterpart(std::size_t at) {
        losses_.noCounterpart.add(offset_ + at, m_.sourceCharacter(b_[at], b_[at + 1]));
        if (kWrite && m_.aligned && m_.missing == Missing::Mark) {
            out_[at] = char(m_.mark >> 8);
            out_[at + 1] = char(m_.mark & 0xFF);
        }
    }

    void settle() {
        const unsigned char* at = b_ + segmenter_.start();
        const std::uint8_t* weight = d_->unitWeight;
        const auto& chosen =
            segmenter_.settle([at, weight](std::size_t k) { return weight[at[2 * k] << 8 | at[2 * k + 1]]; });
        if (kWrite) {
            for (const auto& c : chosen) {
                const std::size_t at = c.offset;
                for (std::uint32_t k = 0; k < c.length; ++k) {
                    const std::uint16_t t = d_->target[at + k];
                    out_[c.start + 2 * k] = char(t >> 8);
                    out_[c.start + 2 * k + 1] = char(t & 0xFF);
                }
            }
        }
        // Chosen and deferred are both in stream order.
        std::size_t k = 0;
        for (std::size_t at : deferred_) {
            while (k < chosen.size() && chosen[k].start + 2 * chosen[k].length <= at) ++k;
            if (k == chosen.size() || at < chosen[k].start) noCounterpart(at);
        }
        deferred_.clear();
    }

    // Walks the units from `i`, a place where a stretch may start, as the
    // module pairs them, finding phrases, up to the first such place after
    // `past` (returned), or to the end of what can be settled: then `ended`
    // is set and the prefix settled is returned.
    std::size_t forward(std::size_t i, std::size_t past, bool& ended) {
        const Dictionary::Impl* d = d_;
        const std::uint8_t* flag = m_.flags.data();
        const bool aligned = m_.aligned;
        // Aligned, every unit's output is where the unit is.
        if (aligned) o_ = i;
        while (i < n_) {
            const unsigned c = b_[i];
            if (c < 0x80) {
                if (kWrite) out_[o_] = char(c);
                ++o_, ++i;
#if defined(__SSE2__)
                if (aligned) {  // ASCII 16 bytes at a time
                    for (__m128i v;
                         i + 16 <= n_ &&
                         _mm_movemask_epi8(v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + i))) == 0;
                         i += 16, o_ += 16)
                        if (kWrite) _mm_storeu_si128(reinterpret_cast<__m128i*>(out_ + o_), v);
                }
#endif
                continue;
            }
            if (segmenter_.active() && i >= segmenter_.end()) settle();
            if (i > past && !segmenter_.active()) return i;
            if (i + 1 == n_) {  // a last byte alone
                // Unless the stream ends here, what it is (a pair's lead, a code
                // page 936 character's) is for the next chunk to say.
                if (!atEnd_ && c >= 0x81 && c <= 0xFE) break;
                losses_.outsideSource.add(offset_ + i, char32_t(0xDC00 + c));
                if (kWrite) out_[o_] = char(c);
                ++o_, ++i;
                continue;
            }
            const unsigned t = b_[i + 1];
            const std::uint8_t f = flag[c << 8 | t];
            if (!(f & kTaken)) {
                // Copied alone; with its trail when that is copied alone too and
                // the two are a character of code page 936.
                char32_t ch = char32_t(0xDC00 + c);
                std::size_t step = 1;
                if (codepage::IsDoubleByte(static_cast<unsigned char>(c), static_cast<unsigned char>(t))) {
                    bool trailAlone;
                    if (i + 2 < n_)
                        trailAlone = !(flag[t << 8 | b_[i + 2]] & kTaken);
                    else if (atEnd_ || t < 0xA1)
                        trailAlone = true;
                    else
                        break;  // whether the trail leads a pair is for the next chunk to say
                    if (trailAlone) {
                        char16_t units[2];
                        codepage::AnsiChrUnits(int(c << 8 | t), units);
                        ch = units[0];
                        step = 2;
                    }
                }
                losses_.outsideSource.add(offset_ + i, ch);
                if (kWrite) std::memcpy(out_ + o_, b_ + i, step);
                o_ += step;
                i += step;
                continue;
            }
            if ((f & kShown) && shown_ && (i + 4 > n_ || m_.second(b_[i + 2] | b_[i + 3] << 8))) show(i, 1);
            if ((f & kFirst) && (i + 4 > n_ || m_.longestStart(std::uint16_t(c << 8 | t), code(i + 2)))) {
                const unsigned char* at = b_ + i;
                auto unit = [at](std::size_t k) { return std::uint16_t(at[2 * k] << 8 | at[2 * k + 1]); };
                const std::size_t avail = (n_ - i) / 2;
                const int found = d->matches(unit, avail, matches_);
                if (!atEnd_ && n_ - i < 2 * std::size_t(d->maxLength) && d->open(unit, avail, (n_ - i) & 1, b_[n_ - 1]))
                    break;
                for (int k = 0; k < found; ++k) {
                    // The targets, which settle reads if the phrase is chosen.
                    if (kWrite) __builtin_prefetch(d->target.bytes + 2 * std::size_t(matches_[k].offset));
                    segmenter_.add(i, matches_[k]);
                }
            }
            if (aligned) {
                if (kWrite) std::memcpy(out_ + o_, &m_.output[c | t << 8], 2);
                o_ += 2;
            } else {
                // The mark at once: no phrase covers a unit here.
                std::uint16_t e = m_.missing == Missing::Mark ? m_.mark : kFill;
                if (!(f & kMissing)) e = std::uint16_t(m_.entries[std::size_t(positionOf(m_.direction, c, t))]);
                if (kWrite && e >= 0x100) out_[o_] = char(e >> 8);
                o_ += e >= 0x100;
                if (kWrite) out_[o_] = char(e & 0xFF);
                ++o_;
            }
            if (f & kMissing) {
                if (segmenter_.active() && i < segmenter_.end())
                    deferred_.push_back(i);
                else
                    noCounterpart(i);
            }
            i += 2;
        }
        ended = true;
        std::size_t used = i;
        if (segmenter_.active()) {
            // Past the end of what was read, or held by an open place after it
            // (then only when it ends before that place).
            if (i == n_ || i >= segmenter_.end())
                settle();
            else
                used = segmenter_.start();
        }
        return used;
    }

    const Inside& m_;
    const Dictionary::Impl* d_;
    const unsigned char* b_;
    std::size_t n_;
    bool atEnd_;
    char* out_;
    std::uint64_t offset_;
    Losses& losses_;
    std::vector<std::uint64_t>* shown_;
    std::size_t o_ = 0;  // output offset, not aligned
    Segmenter<2> segmenter_;
    std::vector<std::size_t> deferred_;  // pairs without counterpart inside the open stretch
    Match matches_[256];
};

}  // namespace

ByteConverter::ByteConverter(Direction direction, bool usePhrases, Missing missing)
    : impl_(new Impl(direction, usePhrases ? &Dictionary::Builtin(direction) : nullptr, missing)) {}

ByteConverter::ByteConverter(Direction direction, const Dictionary& dictionary, Missing missing)
    : impl_(new Impl(direction, &dictionary, missing)) {}

ByteConverter::ByteConverter(Direction direction, std::span<const std::int16_t> table, bool usePhrases, Missing missing)
    : impl_(new Impl(direction, usePhrases ? &Dictionary::Builtin(direction) : nullptr, missing, table.data())) {}

ByteConverter::ByteConverter(Direction direction, const std::int16_t* table, Missing missing, const std::uint8_t* shown)
    : impl_(new Impl(direction, &Dictionary::Builtin(direction), missing, table, shown)) {}

ByteConverter::~ByteConverter() = default;

bool ByteConverter::ready() const { return impl_->ready; }

std::size_t ByteConverter::convert(std::string_view in, bool atEnd, char* out, std::size_t& written,
                                   std::uint64_t offset, Losses& losses) const {
    const Impl& m = *impl_;
    if (!m.ready) {
        std::memcpy(out, in.data(), in.size());
        written = in.size();
        return in.size();
    }
    auto* b = reinterpret_cast<const unsigned char*>(in.data());
    return ByteScan<true, Impl>(m, b, in.size(), atEnd, out, offset, losses).run(written);
}

std::size_t ByteConverter::convert(std::string_view in, bool atEnd, char* out, std::size_t& written,
                                   std::uint64_t offset, Losses& losses, std::vector<std::uint64_t>& shown) const {
    const Impl& m = *impl_;
    if (!m.ready) return convert(in, atEnd, out, written, offset, losses);
    auto* b = reinterpret_cast<const unsigned char*>(in.data());
    return ByteScan<true, Impl>(m, b, in.size(), atEnd, out, offset, losses, &shown).run(written);
}

std::size_t ByteConverter::lastCut(std::string_view in) const {
    const Impl& m = *impl_;
    std::size_t from = in.size();
    while (from > 0 && !endsPieces(m.direction, static_cast<unsigned char>(in[from - 1]))) --from;
    if (!m.ready) return from;
    // After the last such byte, the first stretch or place that the rest of
    // the stream could change.
    Losses ignored;
    std::size_t written = 0;
    auto* b = reinterpret_cast<const unsigned char*>(in.data()) + from;
    return from + ByteScan<false, Impl>(m, b, in.size() - from, false, nullptr, 0, ignored).run(written);
}

}  // namespace phrases
