// Cover on arrays of codes: the facade's way for Unicode text.
#include <algorithm>

#include "dictionary.h"
#include "segmenter.h"

namespace phrases {

std::size_t Cover(const Dictionary& dictionary, const std::uint16_t* codes, std::size_t n, bool atEnd,
                  std::uint16_t* out) {
    std::fill(out, out + n, std::uint16_t(0));
    const Dictionary::Impl& d = dictionary.impl();
    if (d.length.empty()) return n;
    Segmenter<1> segmenter;
    Match matches[256];  // at most one a length
    auto settle = [&] {
        for (const auto& o : segmenter.settle())
            std::copy_n(d.target.data() + d.offset[o.phrase], o.length, out + o.start);
    };
    for (std::size_t k = 0; k < n; ++k) {
        if (segmenter.active() && k >= segmenter.end()) settle();
        if (!d.starts(codes[k])) continue;
        const std::uint16_t* at = codes + k;
        auto unit = [at](std::size_t m) { return at[m]; };
        const std::size_t avail = n - k;
        const int found = d.matches(unit, avail, matches);
        if (!atEnd && avail < std::size_t(d.maxLength) && d.open(unit, avail, false, 0))
            return segmenter.active() ? segmenter.start() : k;
        for (int m = 0; m < found; ++m) segmenter.add(k, matches[m]);
    }
    if (segmenter.active()) settle();
    return n;
}

}  // namespace phrases
