// The cover of one stretch at a time: phrase occurrences are added in the
// order of their starts; a stretch is the set of occurrences that overlap
// each other in a chain, and is settled once the scan is past its end, by the
// fewest segments with the longest last segment on ties. Positions are in
// the caller's units of `kUnit` (2 for bytes of pairs, 1 for codes).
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
        std::uint32_t phrase, length;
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
        occurrences_.push_back({pos, match.phrase, match.length});
    }

    // Covers the stretch and forgets it; returns the occurrences chosen, in
    // stream order.
    const std::vector<Occurrence>& settle() {
        active_ = false;
        chosen_.clear();
        const std::size_t units = (end() - a_) / kUnit;
        constexpr std::uint32_t kNone = ~std::uint32_t(0);
        cost_.assign(units + 1, kNone);
        from_.resize(units + 1);
        via_.resize(units + 1);
        cost_[0] = 0;
        std::size_t q = 0;
        for (std::size_t k = 0; k < units; ++k) {
            // Starts in ascending order, so on equal cost the segment found
            // first, the one that starts earliest, stays: the longest.
            const std::uint32_t c = cost_[k] + 1;
            if (c < cost_[k + 1]) cost_[k + 1] = c, from_[k + 1] = std::uint32_t(k), via_[k + 1] = kNone;
            for (; q < occurrences_.size() && occurrences_[q].start == a_ + k * kUnit; ++q) {
                const std::size_t j = k + occurrences_[q].length;
                if (c < cost_[j]) cost_[j] = c, from_[j] = std::uint32_t(k), via_[j] = std::uint32_t(q);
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
    std::vector<std::uint32_t> cost_, from_, via_;
};

}  // namespace phrases
