// The cover of one stretch at a time: phrase occurrences are added in the
// order of their starts; a stretch is the set of occurrences that overlap
// each other in a chain, and is settled once the scan is past its end: the
// fewest segments; of those, the greatest sum of the segments' weights (a unit
// alone weighs as its character); still tied, the longest last segment, then the
// same again before it. Positions are in the caller's units of `kUnit` (2 for
// bytes of pairs, 1 for codes).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dictionary.h"

namespace phrases {

template <std::size_t kUnit>
class Segmenter {
public:
    struct Occurrence {
        std::size_t start;
        std::uint32_t phrase, length, weight, offset;
    };

    bool active() const { return active_; }
    std::size_t start() const { return a_; }
    // Where the stretch ends: a unit at or past it can't join it.
    std::size_t end() const { return limit_ ? limit_ : reach_; }

    // An occurrence at `pos`, which no earlier add had past it; the stretch
    // must have been settled when pos >= end().
    void add(std::size_t pos, const Match& match) {
        const std::size_t e = pos + match.length * kUnit;
        if (!active_) {
            active_ = true;
            a_ = pos;
            reach_ = e;
            limit_ = 0;
            occurrences_.clear();
        } else if (limit_) {
            if (e > limit_) return;  // across the cut: dropped
        } else if (e > reach_) {
            reach_ = e;
        }
        if (!limit_ && reach_ - a_ > kMaxHold * kUnit) {
            limit_ = a_ + kMaxHold * kUnit;
            if (e > limit_) return;
        }
        occurrences_.push_back({pos, match.phrase, match.length, match.weight, match.offset});
    }

    // Covers the stretch and forgets it; returns the occurrences chosen, in
    // stream order. unitWeight(k) is the weight of the stretch's unit k alone.
    template <class UnitWeight>
    const std::vector<Occurrence>& settle(const UnitWeight& unitWeight) {
        active_ = false;
        chosen_.clear();
        const std::size_t units = (end() - a_) / kUnit;
        constexpr std::uint32_t kNone = ~std::uint32_t(0);
        // A cover's cost: its segments times 2^32 less its weight, which is
        // below 2^32 (at most 255 a unit), so that fewer segments always win.
        constexpr std::uint64_t kSegment = std::uint64_t(1) << 32;
        cost_.assign(units + 1, ~std::uint64_t(0));
        from_.resize(units + 1);
        via_.resize(units + 1);
        cost_[0] = 0;
        std::size_t q = 0;
        for (std::size_t k = 0; k < units; ++k) {
            // Starts in ascending order, so on equal cost the segment found
            // first, the one that starts earliest, stays: the longest.
            const std::uint64_t c = cost_[k] + kSegment;
            const std::uint64_t alone = c - unitWeight(k);
            if (alone < cost_[k + 1]) cost_[k + 1] = alone, from_[k + 1] = std::uint32_t(k), via_[k + 1] = kNone;
            for (; q < occurrences_.size() && occurrences_[q].start == a_ + k * kUnit; ++q) {
                const std::size_t j = k + occurrences_[q].length;
                const std::uint64_t cj = c - occurrences_[q].weight;
                if (cj < cost_[j]) cost_[j] = cj, from_[j] = std::uint32_t(k), via_[j] = std::uint32_t(q);
            }
        }
        for (std::size_t j = units; j > 0; j = from_[j])
            if (via_[j] != kNone) chosen_.push_back(occurrences_[via_[j]]);
        std::reverse(chosen_.begin(), chosen_.end());
        return chosen_;
    }

private:
    bool active_ = false;
    std::size_t a_ = 0, reach_ = 0, limit_ = 0;  // limit_: the forced cut, 0 for none
    std::vector<Occurrence> occurrences_, chosen_;
    std::vector<std::uint64_t> cost_;
    std::vector<std::uint32_t> from_, via_;
};

}  // namespace phrases
