// The byte form: the module's per-character output first, then one scan of
// the input that finds phrases (one flag lookup for most pairs), covers each
// stretch where they occur, writes their targets over the per-character
// output and counts the losses.
#include <codepage/codepage.h>
#include <codepage/cp950.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dictionary.h"
#include "segmenter.h"

namespace phrases {

namespace {

constexpr std::uint8_t kTaken = 1, kFirst = 2, kMissing = 4;
constexpr std::uint16_t kFill = 0x2020;

// The module's pair tests and positions, for pairs lead << 8 | trail.
int positionOf(Direction direction, unsigned lead, unsigned trail) {
    if (direction == Direction::GB2BIG) {
        if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE) return -1;
        return int(94 * (lead - 0xA1) + (trail - 0xA1));
    }
    int cell = trail >= 0x40 && trail <= 0x7E   ? int(trail) - 0x40
               : trail >= 0xA1 && trail <= 0xFE ? int(trail) - 0xA1 + 63
                                                : -1;
    if (lead < 0xA1 || cell < 0) return -1;
    int pos = 157 * int(lead - 0xA1) + cell;
    return pos <= basBIG2GB::kBIG5Count - 1 ? pos : -1;
}

// Bytes that are never part of a taken pair nor lead a code page 936
// character: a piece may end after one.
bool endsPieces(Direction direction, unsigned char b) {
    if (b == 0x80 || b == 0xFF) return true;
    return direction == Direction::GB2BIG ? b < 0x80 : b < 0x40 || b == 0x7F;
}

}  // namespace

struct ByteConverter::Impl {
    Direction direction;
    Missing missing;
    basBIG2GB::ByteConverter module;
    bool aligned = false;                          // every entry has two bytes: output offsets are input offsets
    const Dictionary::Impl* dictionary = nullptr;  // none: no phrases
    std::vector<std::int16_t> entries;
    std::vector<std::uint8_t> flags;  // by pair code
    std::uint16_t mark;

    Impl(Direction d, const Dictionary* dict, Missing m)
        : direction(d),
          missing(m),
          module(d == Direction::GB2BIG ? basBIG2GB::ByteConverter::Direction::GB2BIG
                                        : basBIG2GB::ByteConverter::Direction::BIG2GB),
          mark(d == Direction::GB2BIG ? 0xA1BC : 0xA1F5) {
        if (!module.ready()) return;
        // The module's converter has just copied the table (loading it first
        // if need be); this copy is taken at the same moment.
        const bool gb = d == Direction::GB2BIG;
        const std::int16_t* table = gb ? basBIG2GB::GBOrder : basBIG2GB::BIG5Order;
        entries.assign(table, table + (gb ? basBIG2GB::kGBCount : basBIG2GB::kBIG5Count));
        aligned = true;
        for (std::int16_t e : entries) aligned = aligned && std::uint16_t(e) >= 0x100;
        if (aligned && dict && dict->size() > 0) dictionary = &dict->impl();
        flags.assign(65536, 0);
        for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
            for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
                const int pos = positionOf(d, lead, trail);
                if (pos < 0) continue;
                const std::uint16_t code = std::uint16_t(lead << 8 | trail);
                std::uint8_t f = kTaken;
                if (std::uint16_t(entries[std::size_t(pos)]) == kFill) f |= kMissing;
                if (dictionary && dictionary->starts(code)) f |= kFirst;
                flags[code] = f;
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

    template <bool kWrite>
    std::size_t scan(const unsigned char* b, std::size_t n, bool atEnd, char* out, std::size_t& written,
                     std::uint64_t offset, Losses& losses) const;
};

// Walks the units of b[0, n) as the module pairs them. Aligned, `out` already
// holds the per-character output, and the scan writes over it what phrases and
// the mark change; not aligned (one-byte entries, no phrases), it writes every
// unit. Returns the prefix that is settled; `written` its output's length.
template <bool kWrite>
std::size_t ByteConverter::Impl::scan(const unsigned char* b, std::size_t n, bool atEnd, char* out,
                                      std::size_t& written, std::uint64_t offset, Losses& losses) const {
    const Dictionary::Impl* d = dictionary;
    const std::uint8_t* flag = flags.data();
    Segmenter<2> segmenter;
    std::vector<std::size_t> deferred;  // pairs without counterpart inside the open stretch
    Match matches[256];
    std::size_t o = 0;  // output offset, not aligned
    const bool marking = missing == Missing::Mark;

    auto noCounterpart = [&](std::size_t at) {
        losses.noCounterpart.add(offset + at, sourceCharacter(b[at], b[at + 1]));
        if (kWrite && marking && aligned) {
            out[at] = char(mark >> 8);
            out[at + 1] = char(mark & 0xFF);
        }
    };
    auto settle = [&] {
        const auto& chosen = segmenter.settle();
        if (kWrite) {
            for (const auto& c : chosen) {
                const std::uint16_t* t = d->target.data() + d->offset[c.phrase];
                for (std::uint32_t m = 0; m < c.length; ++m) {
                    out[c.start + 2 * m] = char(t[m] >> 8);
                    out[c.start + 2 * m + 1] = char(t[m] & 0xFF);
                }
            }
        }
        // Chosen and deferred are both in stream order.
        std::size_t k = 0;
        for (std::size_t at : deferred) {
            while (k < chosen.size() && chosen[k].start + 2 * chosen[k].length <= at) ++k;
            if (k == chosen.size() || at < chosen[k].start) noCounterpart(at);
        }
        deferred.clear();
    };

    // Below `quiet`, a phrase can't run past the end and the four bytes of a
    // pair and the next are there: a pair that starts no phrase, or none
    // that the pair filter lets through, needs nothing at all.
    const std::size_t margin = 2 * std::size_t(d ? d->maxLength : 0) + 4;
    const std::size_t quiet = aligned && n > margin ? n - margin : 0;
    std::size_t i = 0;
    while (i < n) {
        while (i < quiet) {
            const unsigned c = b[i];
            if (c < 0x80) {
                ++i;
#if defined(__SSE2__)
                while (i + 16 <= quiet &&
                       _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))) == 0)
                    i += 16;
#endif
                continue;
            }
            const std::uint8_t f = flag[c << 8 | b[i + 1]];
            // kFirst is set only where there is a dictionary.
            const bool maybe =
                (f & kFirst) && d->mayStart(std::uint16_t(c << 8 | b[i + 1]), std::uint16_t(b[i + 2] << 8 | b[i + 3]),
                                            std::uint16_t(b[i + 4] << 8 | b[i + 5]));
            if ((f & (kTaken | kMissing)) != kTaken || maybe) break;
            i += 2;
        }
        if (i >= n) break;
        const unsigned c = b[i];
        if (c < 0x80) {
            if (kWrite && !aligned) out[o++] = char(c);
            ++i;
#if defined(__SSE2__)
            if (aligned) {  // skip ASCII 16 bytes at a time
                while (i + 16 <= n && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))) == 0)
                    i += 16;
            }
#endif
            continue;
        }
        if (segmenter.active() && i >= segmenter.end()) settle();
        if (i + 1 == n) {  // a last byte alone
            // Unless the stream ends here, what it is (a pair's lead, a code
            // page 936 character's) is for the next chunk to say.
            if (!atEnd && c >= 0x81 && c <= 0xFE) break;
            losses.outsideSource.add(offset + i, char32_t(0xDC00 + c));
            if (kWrite && !aligned) out[o++] = char(c);
            ++i;
            continue;
        }
        const unsigned t = b[i + 1];
        const std::uint8_t f = flag[c << 8 | t];
        if (!(f & kTaken)) {
            // Copied alone; with its trail when that is copied alone too and
            // the two are a character of code page 936.
            char32_t ch = char32_t(0xDC00 + c);
            std::size_t step = 1;
            if (codepage::IsDoubleByte(static_cast<unsigned char>(c), static_cast<unsigned char>(t))) {
                bool trailAlone;
                if (i + 2 < n)
                    trailAlone = !(flag[t << 8 | b[i + 2]] & kTaken);
                else if (atEnd || t < 0xA1)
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
            losses.outsideSource.add(offset + i, ch);
            if (kWrite && !aligned) std::memcpy(out + o, b + i, step), o += step;
            i += step;
            continue;
        }
        if (f & kFirst) {
            const unsigned char* at = b + i;
            auto unit = [at](std::size_t m) { return std::uint16_t(at[2 * m] << 8 | at[2 * m + 1]); };
            const std::size_t avail = (n - i) / 2;
            const int found = d->matches(unit, avail, matches);
            if (!atEnd && n - i < 2 * std::size_t(d->maxLength) && d->open(unit, avail, (n - i) & 1, b[n - 1])) break;
            for (int m = 0; m < found; ++m) segmenter.add(i, matches[m]);
        }
        if (f & kMissing) {
            if (segmenter.active() && i < segmenter.end())
                deferred.push_back(i);
            else
                noCounterpart(i);
        } else if (kWrite && !aligned) {
            const int pos = positionOf(direction, c, t);
            const auto e = std::uint16_t(entries[std::size_t(pos)]);
            if (e >= 0x100) out[o++] = char(e >> 8);
            out[o++] = char(e & 0xFF);
        }
        if (kWrite && !aligned && (f & kMissing)) {
            const std::uint16_t e = marking ? mark : kFill;
            out[o++] = char(e >> 8);
            out[o++] = char(e & 0xFF);
        }
        i += 2;
    }
    std::size_t used = i;
    if (segmenter.active()) {
        // Past the end of what was read, or held by an open place after it
        // (then only when it ends before that place).
        if (i == n || i >= segmenter.end())
            settle();
        else
            used = segmenter.start();
    }
    written = aligned ? used : o;
    return used;
}

ByteConverter::ByteConverter(Direction direction, bool usePhrases, Missing missing)
    : impl_(new Impl(direction, usePhrases ? &Dictionary::Builtin(direction) : nullptr, missing)) {}

ByteConverter::ByteConverter(Direction direction, const Dictionary& dictionary, Missing missing)
    : impl_(new Impl(direction, &dictionary, missing)) {}

ByteConverter::~ByteConverter() = default;

bool ByteConverter::ready() const { return impl_->module.ready(); }

std::size_t ByteConverter::convert(std::string_view in, bool atEnd, char* out, std::size_t& written,
                                   std::uint64_t offset, Losses& losses) const {
    const Impl& m = *impl_;
    if (!m.module.ready()) {
        std::memcpy(out, in.data(), in.size());
        written = in.size();
        return in.size();
    }
    auto* b = reinterpret_cast<const unsigned char*>(in.data());
    if (m.aligned) {
        // The per-character output of the whole; the scan settles a prefix.
        std::size_t all = 0;
        m.module.convert(in, true, out, all);
    }
    return m.scan<true>(b, in.size(), atEnd, out, written, offset, losses);
}

std::size_t ByteConverter::lastCut(std::string_view in) const {
    const Impl& m = *impl_;
    std::size_t from = in.size();
    while (from > 0 && !endsPieces(m.direction, static_cast<unsigned char>(in[from - 1]))) --from;
    if (!m.module.ready()) return from;
    // After the last such byte, the first stretch or place that the rest of
    // the stream could change.
    Losses ignored;
    std::size_t written = 0;
    auto* b = reinterpret_cast<const unsigned char*>(in.data()) + from;
    return from + m.scan<false>(b, in.size() - from, false, nullptr, written, 0, ignored);
}

}  // namespace phrases
