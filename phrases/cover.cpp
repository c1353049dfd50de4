// Cover on arrays of codes: the facade's way for Unicode text. Only the
// stretches that hold a unit some phrase may change are covered: the scan
// stops at such a unit, goes back to the last place no phrase occurrence
// spans, and covers from there as the whole run would be covered, up to the
// next such place after the unit.
#include <algorithm>

#include "dictionary.h"
#include "segmenter.h"

namespace phrases {

namespace {

class CodeScan {
public:
    CodeScan(const Dictionary::Impl& d, const std::uint16_t* codes, std::size_t n, bool atEnd, std::uint16_t* out,
             Looker* looker = nullptr)
        : d_(d), codes_(codes), n_(n), atEnd_(atEnd), out_(out), looker_(looker) {}

    std::size_t run() {
        const std::uint16_t* const c = codes_;
        std::size_t settled = 0;  // a place where a stretch may start: all before it is final
        std::size_t k = 0;
        while (true) {
            if (looker_) {
                // Where the scan stops: units a phrase may change, and those
                // the looker would see.
                const std::uint8_t* flags = looker_->flags;
                if (k < n_) {
                    for (unsigned f = flags[c[k]], next; k + 1 < n_; ++k, f = next) {
                        next = flags[c[k + 1]];
                        if ((f | (f >> 1 & next >> 2)) & Looker::kTrigger) break;  // a trigger, or first before second
                    }
                    if (k + 1 == n_ && !(flags[c[k]] & (Looker::kTrigger | Looker::kFirst))) ++k;
                }
                if (k == n_) break;
                if (looker_->shows(c, k, n_)) looker_->look(k);
                if (!d_.triggers.code(c[k]) || !pairHit(k) || !inContext(k)) {
                    ++k;
                    continue;
                }
            } else {
                k = nextHit(k);
                if (k == n_) break;
            }
            bool ended = false;
            const std::size_t r = forward(back(k, settled), k, ended);
            if (ended) return r;
            settled = k = r;
        }
        if (atEnd_) return n_;
        // What follows may still extend a phrase that starts before the end
        // (the looker has seen every unit).
        bool ended = false;
        return forward(back(n_, settled), n_, ended);
    }

private:
    // The triggers' pair test for the unit at k, a trigger code: at the end
    // of a run that goes on, the unit after is not known yet.
    bool pairHit(std::size_t k) const {
        const Triggers& t = d_.triggers;
        const bool after = k + 1 < n_ ? t.pair(codes_[k], codes_[k + 1]) : !atEnd_;
        return after | t.pair(k > 0 ? codes_[k - 1] : 0, codes_[k]);
    }

    // The triggers' context test for the unit at k, one that passed the pair
    // test: true where a unit it reads is past the end of a run that goes on.
    bool inContext(std::size_t k) const {
        if (!atEnd_ && k + 2 >= n_) return true;
        const std::uint16_t* const c = codes_;
        auto at = [c, this](std::size_t m) { return m < n_ ? c[m] : std::uint16_t(0); };
        return d_.triggers.context(k >= 2 ? c[k - 2] : 0, k >= 1 ? c[k - 1] : 0, c[k], at(k + 1), at(k + 2));
    }

    // A bit per unit of the 64 at c: whether its code is a trigger. Two
    // chains of 32 from the last unit down, each bit shifted in; on x86 the
    // bit test leaves the bit in the carry, which the add takes in (no shift
    // by a count). The plain C++ form where the scanners are built plain.
    std::uint64_t codeBits(const std::uint16_t* c) const {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(DUVALINE_SCALAR)
        const std::uint64_t* const words = d_.triggers.codes;
#endif
        std::uint64_t low = 0, high = 0;
        for (int p = 31; p >= 0; --p) {
            const std::uint64_t a = c[p], b = c[p + 32];
#if defined(__x86_64__) && defined(__GNUC__) && !defined(DUVALINE_SCALAR)
            asm("bt %2, %1\n\tadc %0, %0" : "+r"(low) : "r"(words[a >> 6]), "r"(a) : "cc");
            asm("bt %2, %1\n\tadc %0, %0" : "+r"(high) : "r"(words[b >> 6]), "r"(b) : "cc");
#else
            low = low << 1 | std::uint64_t(d_.triggers.code(std::uint16_t(a)));
            high = high << 1 | std::uint64_t(d_.triggers.code(std::uint16_t(b)));
#endif
        }
        return low | high << 32;
    }

    // The first unit at or after k that passes all three tests (its code,
    // the pair test, the context test), or n_. The codes go 64 units at a
    // time into a bit each, without a branch on a unit, and so do the pair
    // tests of those whose code is a trigger; a block's bits are kept for
    // the next call (k only grows).
    std::size_t nextHit(std::size_t k) {
        const Triggers& t = d_.triggers;
        const std::uint16_t* const c = codes_;
        while (k < n_) {
            const std::size_t block = k & ~std::size_t(63);
            if (block != blockAt_) {
                std::uint64_t marked = 0;
                if (block + 64 <= n_) {
                    marked = codeBits(c + block);
                } else {
                    for (std::size_t p = 0; block + p < n_; ++p) marked |= std::uint64_t(t.code(c[block + p])) << p;
                }
                std::uint64_t hits = 0;
                for (; marked; marked &= marked - 1) {
                    const int p = __builtin_ctzll(marked);
                    hits |= std::uint64_t(pairHit(block + std::size_t(p))) << p;
                }
                blockAt_ = block;
                blockHits_ = hits;
            }
            for (std::uint64_t h = blockHits_ >> (k - block) << (k - block); h; h &= h - 1) {
                const std::size_t at = block + std::size_t(__builtin_ctzll(h));
                if (inContext(at)) return at;
            }
            k = block + 64;
        }
        return n_;
    }

    // The last place at or before x, and not before `floor` (one such
    // place), that no phrase occurrence spans; one that may still grow past
    // the end counts too, unless the run ends there.
    std::size_t back(std::size_t x, std::size_t floor) {
        const std::size_t longest = std::size_t(d_.maxLength);
        for (std::size_t s = x; s > floor;) {
            --s;
            if (x - s >= longest) break;
            if (d_.longestFrom[codes_[s]] <= x - s) continue;
            const std::uint16_t* at = codes_ + s;
            auto unit = [at](std::size_t m) { return at[m]; };
            const std::size_t avail = n_ - s;
            const int found = d_.matches(unit, avail, matches_);
            if ((found && matches_[found - 1].length > x - s) ||
                (!atEnd_ && avail < longest && d_.open(unit, avail, false, 0)))
                x = s;
        }
        return x;
    }

    // Covers from `i`, a place where a stretch may start, up to the first such
    // place after `past` (returned), or to the end of the codes: then `ended`
    // is set and the units settled are returned.
    std::size_t forward(std::size_t i, std::size_t past, bool& ended) {
        for (; i < n_; ++i) {
            if (segmenter_.active() && i >= segmenter_.end()) settle();
            if (i > past && !segmenter_.active()) return i;
            if (looker_ && looker_->shows(codes_, i, n_)) looker_->look(i);
            if (!d_.starts(codes_[i])) continue;
            const std::uint16_t* at = codes_ + i;
            auto unit = [at](std::size_t m) { return at[m]; };
            const std::size_t avail = n_ - i;
            const int found = d_.matches(unit, avail, matches_);
            if (!atEnd_ && avail < std::size_t(d_.maxLength) && d_.open(unit, avail, false, 0)) {
                ended = true;
                return segmenter_.active() ? segmenter_.start() : i;
            }
            for (int m = 0; m < found; ++m) segmenter_.add(i, matches_[m]);
        }
        if (segmenter_.active()) settle();
        ended = true;
        return n_;
    }

    void settle() {
        const std::uint16_t* at = codes_ + segmenter_.start();
        const std::uint8_t* weight = d_.unitWeight;
        for (const auto& o : segmenter_.settle([at, weight](std::size_t k) { return weight[at[k]]; })) {
            const std::uint32_t from = d_.offset[o.phrase];
            for (std::uint32_t m = 0; m < o.length; ++m)
                if (d_.changes(from + m)) out_[o.start + m] = d_.target[from + m];
        }
    }

    const Dictionary::Impl& d_;
    const std::uint16_t* codes_;
    std::size_t n_;
    bool atEnd_;
    std::uint16_t* out_;
    Looker* looker_;
    std::size_t blockAt_ = ~std::size_t(0);  // the block nextHit last looked at, and its units passing the pair test
    std::uint64_t blockHits_ = 0;
    Segmenter<1> segmenter_;
    Match matches_[256];  // at most one a length
};

}  // namespace

std::size_t Cover(const Dictionary& dictionary, const std::uint16_t* codes, std::size_t n, bool atEnd,
                  std::uint16_t* out) {
    std::fill(out, out + n, std::uint16_t(0));
    const Dictionary::Impl& d = dictionary.impl();
    if (d.length.empty()) return n;
    return CodeScan(d, codes, n, atEnd, out).run();
}

std::size_t CoverLooking(const Dictionary& dictionary, const std::uint16_t* codes, std::size_t n, bool atEnd,
                         std::uint16_t* out, Looker& looker) {
    std::fill(out, out + n, std::uint16_t(0));
    const Dictionary::Impl& d = dictionary.impl();
    if (d.length.empty()) {
        for (std::size_t k = 0; k < n; ++k)
            if (looker.shows(codes, k, n)) looker.look(k);
        return n;
    }
    return CodeScan(d, codes, n, atEnd, out, &looker).run();
}

}  // namespace phrases
