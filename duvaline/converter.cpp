#include <codepage/codepage.h>
#include <codepage/cp950.h>
#include <duvaline/duvaline.h>

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine.h"
#include "utf8.h"

namespace duvaline {

using detail::Family;
using detail::Packed;

namespace {

// Units of a run of source characters given to the phrase layer at once; a
// longer run is settled in pieces (the layer holds back at most kMaxHold).
constexpr std::size_t kRun = 4 * phrases::kMaxHold;

// What a unit's slow path needs to know of it besides its character.
constexpr int kOtherUnit = -1;  // a character outside the source set
constexpr int kByteUnit = -2;   // a byte of legacy input that is no character

// The direction's legacy pair: the module's own byte form.
bool isLegacyPair(Direction direction, Encoding from, Encoding to) {
    return direction == Direction::ToTraditional ? from == Encoding::Gb2312 && to == Encoding::Big5
                                                 : from == Encoding::Big5 && to == Encoding::Gb2312;
}

Losses fromPhrases(const phrases::Losses& l) {
    Losses out;
    out.noCounterpart = {l.noCounterpart.count, l.noCounterpart.offset, l.noCounterpart.character};
    out.outsideSource = {l.outsideSource.count, l.outsideSource.offset, l.outsideSource.character};
    return out;
}

// What a converter holds.
struct State {
    Options options;
    Encoding from = Encoding::Gb2312, to = Encoding::Big5;
    Missing missing = Missing::Spaces;
    Status setup;    // why it can't convert at all
    Status stopped;  // the error feed or finish stopped at
    const phrases::ByteConverter* legacy = nullptr;
    const detail::OutputData* out = nullptr;
    std::uint64_t offset = 0;
    Losses losses;
    std::string pending;  // what feed keeps for the next chunk
    // A run of source units waiting for the phrase layer: codes, the layer's
    // answer, where each starts in the input and its character.
    std::unique_ptr<std::uint16_t[]> codes, cover;
    std::unique_ptr<std::size_t[]> positions;
    std::unique_ptr<char32_t[]> characters;
};

// One call of convert on the decoding path: reads units from `in`, writes
// their output at `out` and counts the losses. The output position is passed
// along by value, so that the inner loops keep it in a register.
class Pass {
public:
    Pass(const State& s, std::string_view in, bool atEnd, char* out, Losses& losses)
        : s_(s),
          o_(*s.out),
          d_(*s.out->direction),
          b_(reinterpret_cast<const unsigned char*>(in.data())),
          n_(in.size()),
          atEnd_(atEnd),
          start_(out),
          end_(out),
          losses_(losses) {}

    Converter::Progress run() {
        std::size_t used;
        if (s_.from == Encoding::Utf8) {
            used = s_.options.byCharacter ? utf8<true>() : utf8<false>();
        } else {
            const bool toTraditional = d_.direction == Direction::ToTraditional;
            const bool big5 = s_.from == Encoding::Big5;
            // Input of the source's own code page names source codes by its
            // bytes; other input by the characters it reads as.
            used = big5 ? (toTraditional ? legacy<Family::Big5, false>() : legacy<Family::Big5, true>())
                        : (toTraditional ? legacy<Family::Gb, true>() : legacy<Family::Gb, false>());
        }
        Converter::Progress p;
        p.used = used;
        if (invalid_) p.status = {Status::InvalidInput, s_.offset + used};
        return p;
    }

    std::size_t written() const { return std::size_t(end_ - start_); }

private:
    // How a stretch of input ended.
    enum class End { Whole, Held, Invalid };

    // The run held at the end: emitted, or kept when a later chunk may change
    // it; returns the bytes used.
    std::size_t finish(char* o, std::size_t i, End end) {
        if (end == End::Invalid) invalid_ = true;
        if (end == End::Whole && !atEnd_) end = End::Held;
        end_ = settle(o, end != End::Held);
        return end == End::Held && held_ ? s_.positions[0] : i;
    }

    // A unit whose packed output is not plain bytes: it counts a loss, keeps
    // its own character, or has four bytes.
    [[gnu::noinline]] char* slow(char* o, Packed v, std::size_t pos, char32_t c, int target) {
        if (detail::LossKind kind = detail::packedKind(v)) {
            Loss& loss = kind == detail::kNoCounterpart   ? losses_.noCounterpart
                         : kind == detail::kOutsideSource ? losses_.outsideSource
                                                          : losses_.unencodable;
            if (loss.count++ == 0) {
                loss.offset = s_.offset + pos;
                loss.character = kind != detail::kUnencodable ? c
                                 : target >= 0                ? detail::decodeTarget(d_, unsigned(target))
                                 : target == kOtherUnit       ? detail::mapOther(o_, c)
                                                              : c;
            }
        }
        if (v & detail::kKeep) return o + detail::utf8::encode(c ? c : kReplacement, o);
        if (v & detail::kLong) return o + detail::utf8::encode(detail::mapOther(o_, c), o);
        return detail::store(o, v);
    }

    [[gnu::always_inline]] char* emit(char* o, Packed v, std::size_t pos, char32_t c, int target) {
        if (v < detail::kFast) [[likely]]
            return detail::store(o, v);
        return slow(o, v, pos, c, target);
    }

    // A source unit: by character at once, else into the run.
    [[gnu::always_inline]] char* source(char* o, std::uint16_t code, std::size_t pos, char32_t c) {
        if (s_.options.byCharacter) {
            const std::uint16_t t = d_.entry[code];
            return emit(o, o_.target[t], pos, c, t);
        }
        if (held_ == kRun) o = settle(o, false);
        s_.codes[held_] = code;
        s_.positions[held_] = pos;
        s_.characters[held_] = c;
        ++held_;
        return o;
    }

    // A unit outside the source set ends the run before it.
    [[gnu::always_inline]] char* other(char* o, char32_t c, std::size_t pos) {
        if (held_) o = settle(o, true);
        return emit(o, c < 0x10000 ? o_.other[c] : detail::packOther(o_, c), pos, c, kOtherUnit);
    }

    [[gnu::always_inline]] char* undecodable(char* o, unsigned char b, std::size_t pos) {
        if (held_) o = settle(o, true);
        return emit(o, o_.replacement, pos, char32_t(0xDC00 + b), kByteUnit);
    }

    // Converts the run held: all of it when `complete`, else the prefix the
    // phrase layer settles; the rest stays at the front.
    [[gnu::noinline]] char* settle(char* o, bool complete) {
        if (!held_) return o;
        std::size_t k = phrases::Cover(*d_.dictionary, s_.codes.get(), held_, complete, s_.cover.get());
        // A layer that settles nothing of a full run would stall the stream.
        if (k == 0 && held_ == kRun) k = phrases::Cover(*d_.dictionary, s_.codes.get(), held_, true, s_.cover.get());
        for (std::size_t u = 0; u < k; ++u) {
            const std::uint16_t t = s_.cover[u] ? s_.cover[u] : d_.entry[s_.codes[u]];
            o = emit(o, o_.target[t], s_.positions[u], s_.characters[u], t);
        }
        held_ -= k;
        std::copy_n(s_.codes.get() + k, held_, s_.codes.get());
        std::copy_n(s_.positions.get() + k, held_, s_.positions.get());
        std::copy_n(s_.characters.get() + k, held_, s_.characters.get());
        return o;
    }

    // ASCII, which every output writes as it is. Without MayHold no run is
    // ever held (by character).
    template <bool MayHold>
    [[gnu::always_inline]] char* ascii(char* o, unsigned char c) {
        if (MayHold && held_) o = settle(o, true);
        *o = char(c);
        return o + 1;
    }

#if defined(__SSE2__)
    // ASCII from b[i] up to the first other byte of 16, copied as it is: how
    // many bytes (0 when b[i] is not ASCII).
    template <bool MayHold>
    [[gnu::always_inline]] std::size_t ascii16(char*& o, std::size_t i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + i));
        const auto high = unsigned(_mm_movemask_epi8(v));
        if (high & 1) return 0;
        if (MayHold && held_) o = settle(o, true);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        const std::size_t n = high ? std::size_t(__builtin_ctz(high)) : 16;
        o += n;
        return n;
    }
#endif

    template <bool ByCharacter>
    [[gnu::always_inline]] char* character(char* o, const Packed* direct, const std::uint16_t* sourceOf, char32_t c,
                                           std::size_t pos) {
        if constexpr (ByCharacter) {
            const Packed v = c < 0x10000 ? direct[c] : detail::packOther(o_, c);
            if (v < detail::kFast) [[likely]]
                return detail::store(o, v);
            const std::uint16_t code = c < 0x10000 ? sourceOf[c] : 0;
            return slow(o, v, pos, c, code ? d_.entry[code] : kOtherUnit);
        } else {
            const std::uint16_t code = c < 0x10000 ? sourceOf[c] : 0;
            return code ? source(o, code, pos, c) : other(o, c, pos);
        }
    }

    template <bool ByCharacter>
    std::size_t utf8() {
        const unsigned char* const b = b_;
        const std::size_t n = n_;
        const Packed* const direct = o_.direct;
        const std::uint16_t* const sourceOf = d_.sourceOf;
        char* o = start_;
        std::size_t i = 0;
        // A byte order mark has no place in GB2312 or Big5 output.
        if (s_.offset == 0 && s_.to != Encoding::Utf8) {
            static constexpr unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
            const std::size_t k = std::min<std::size_t>(n, 3);
            if (std::equal(b, b + k, kBom)) {
                if (k < 3 && !atEnd_) return 0;
                if (k == 3) i = 3;
            }
        }
        while (i < n) {
#if defined(__SSE2__)
            if (i + 16 <= n) {
                if (std::size_t k = ascii16<!ByCharacter>(o, i)) {
                    i += k;
                    continue;
                }
                // Five three-byte sequences in a row, leads 0xE1-0xEF but
                // 0xED (those need no check beyond their continuation bytes).
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
                const auto cont = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
                const auto lead = unsigned(_mm_movemask_epi8(
                    _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(char(0x80 - 0xE1))), _mm_set1_epi8(char(0x80 + 15)))));
                const auto ed = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xED)))));
                if ((cont & 0x7FFF) == 0x6DB6 && ((lead & ~ed) & 0x1249) == 0x1249) {
                    if constexpr (ByCharacter) {
                        // All five written at once; a block with a loss or a
                        // long output among them is written again one by one.
                        char* const from = o;
                        Packed any = 0;
                        for (int k = 0; k < 15; k += 3) {
                            const unsigned char* p = b + i + k;
                            const Packed v = direct[(p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)];
                            any |= v;
                            o = detail::store(o, v);
                        }
                        if (any < detail::kFast) [[likely]] {
                            i += 15;
                            continue;
                        }
                        o = from;
                    }
                    for (int k = 0; k < 15; k += 3) {
                        const unsigned char* p = b + i + k;
                        const char32_t c = char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
                        o = character<ByCharacter>(o, direct, sourceOf, c, i + std::size_t(k));
                    }
                    i += 15;
                    continue;
                }
            }
#endif
            const unsigned c0 = b[i];
            if (c0 < 0x80) {
                o = ascii<!ByCharacter>(o, static_cast<unsigned char>(c0));
                ++i;
                continue;
            }
            // Three-byte sequences (the CJK characters) without the general checks.
            if (c0 >= 0xE1 && c0 <= 0xEF && c0 != 0xED && i + 2 < n && (b[i + 1] & 0xC0) == 0x80 &&
                (b[i + 2] & 0xC0) == 0x80) {
                const char32_t c = char32_t(c0 & 0x0F) << 12 | char32_t(b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F);
                o = character<ByCharacter>(o, direct, sourceOf, c, i);
                i += 3;
                continue;
            }
            const int len = detail::utf8::sequenceLength(b[i]);
            const std::size_t avail = n - i;
            if (len == 0 || !detail::utf8::continues(b + i, std::min(avail, std::size_t(len))))
                return finish(o, i, End::Invalid);
            if (avail < std::size_t(len)) return finish(o, i, atEnd_ ? End::Invalid : End::Held);
            o = character<ByCharacter>(o, direct, sourceOf, detail::utf8::decode(b + i, len), i);
            i += std::size_t(len);
        }
        return finish(o, n, End::Whole);
    }

    // GB2312, GBK (code page 936) or Big5 (code page 950) input. With
    // SourceFamily the input is in the source's code page, and its pairs in
    // the grid are source codes as they stand, characters or not.
    template <Family F, bool SourceFamily>
    std::size_t legacy() {
        const unsigned char* const b = b_;
        const std::size_t n = n_;
        const std::uint16_t* const sourceOf = d_.sourceOf;
        char* o = start_;
        std::size_t i = 0;
        while (i < n) {
#if defined(__SSE2__)
            if (i + 16 <= n) {
                if (std::size_t k = ascii16<true>(o, i)) {
                    i += k;
                    continue;
                }
            }
#endif
            const unsigned c0 = b[i];
            if (c0 < 0x80) {
                o = ascii<true>(o, static_cast<unsigned char>(c0));
                ++i;
                continue;
            }
            if (c0 >= 0x81 && c0 <= 0xFE) {
                if (i + 1 >= n) {
                    if (!atEnd_) return finish(o, i, End::Held);
                    o = undecodable(o, static_cast<unsigned char>(c0), i);
                    ++i;
                    continue;
                }
                const unsigned t = b[i + 1];
                const unsigned code = c0 << 8 | t;
                if constexpr (F == Family::Gb) {
                    if (codepage::IsDoubleByte(static_cast<unsigned char>(c0), static_cast<unsigned char>(t))) {
                        const char16_t c = codepage::Decode(std::uint16_t(code));
                        const unsigned src = SourceFamily ? (detail::isGbPair(code) ? code : 0) : sourceOf[c];
                        o = src ? source(o, std::uint16_t(src), i, c) : other(o, c, i);
                        i += 2;
                        continue;
                    }
                } else {
                    if ((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE)) {
                        const char16_t c = codepage::cp950::Decode(std::uint16_t(code));
                        const unsigned src = SourceFamily ? (c0 >= 0xA1 ? code : 0) : (c ? sourceOf[c] : 0);
                        o = src ? source(o, std::uint16_t(src), i, c)
                            : c ? other(o, c, i)
                                : undecodable(o, static_cast<unsigned char>(c0), i);
                        i += 2;
                        continue;
                    }
                }
            }
            // A byte alone: code page 936 reads 0x80 and 0xFF as characters.
            const char16_t single = F == Family::Gb ? codepage::Decode(std::uint16_t(c0)) : 0;
            o = single && (single < 0xDC00 || single > 0xDFFF) ? other(o, single, i)
                                                               : undecodable(o, static_cast<unsigned char>(c0), i);
            ++i;
        }
        return finish(o, n, End::Whole);
    }

    const State& s_;
    const detail::OutputData& o_;
    const detail::DirectionData& d_;
    const unsigned char* b_;
    std::size_t n_;
    bool atEnd_;
    char* start_;
    char* end_;
    Losses& losses_;
    std::size_t held_ = 0;
    bool invalid_ = false;
};

}  // namespace

struct Converter::Impl : State {};

Converter::Converter(const Options& options) : impl_(new (std::nothrow) Impl) {
    if (!impl_) return;
    Impl& s = *impl_;
    s.options = options;
    const bool toTraditional = options.direction == Direction::ToTraditional;
    s.from = options.from.value_or(toTraditional ? Encoding::Gb2312 : Encoding::Big5);
    s.to = options.to.value_or(toTraditional ? Encoding::Big5 : Encoding::Gb2312);
    s.missing = options.missing;
    if (s.missing == Missing::Default)
        s.missing = options.byCharacter ? Missing::Spaces : s.to == Encoding::Utf8 ? Missing::Keep : Missing::Mark;
    if (s.to == Encoding::Gbk || (s.missing == Missing::Keep && s.to != Encoding::Utf8)) {
        s.setup.kind = Status::BadOptions;
        return;
    }
    Status::Kind error = Status::Ok;
    if (isLegacyPair(options.direction, s.from, s.to)) {
        s.legacy = detail::legacyConverter(
            options.direction, !options.byCharacter,
            s.missing == Missing::Mark ? phrases::Missing::Mark : phrases::Missing::Spaces, error);
    } else {
        s.out = detail::outputData(options.direction, s.to, s.missing, options.byCharacter, error);
        if (s.out && !options.byCharacter) {
            s.codes.reset(new (std::nothrow) std::uint16_t[kRun]);
            s.cover.reset(new (std::nothrow) std::uint16_t[kRun]);
            s.positions.reset(new (std::nothrow) std::size_t[kRun]);
            s.characters.reset(new (std::nothrow) char32_t[kRun]);
            if (!s.codes || !s.cover || !s.positions || !s.characters) error = Status::OutOfMemory;
        }
    }
    if (error != Status::Ok) s.setup.kind = error;
}

Converter::~Converter() = default;
Converter::Converter(Converter&&) noexcept = default;
Converter& Converter::operator=(Converter&&) noexcept = default;

Status Converter::status() const {
    if (!impl_) return {Status::OutOfMemory, 0};
    return impl_->setup ? impl_->stopped : impl_->setup;
}

const Options& Converter::options() const {
    static const Options none;
    return impl_ ? impl_->options : none;
}

Missing Converter::missing() const { return impl_ ? impl_->missing : Missing::Spaces; }

std::size_t Converter::maxOutput(std::size_t n) const {
    // Output bytes per input byte at most, in halves: a character of k bytes
    // becomes at most 2 in GB2312 or Big5; in UTF-8 at most 3 from a
    // two-byte one, 4 where the phrase layer maps it beyond the BMP, 3 from
    // a single byte of the legacy encodings (0x80 is the euro sign).
    std::size_t halves = 2;
    if (impl_ && !impl_->legacy) {
        const bool utf8In = impl_->from == Encoding::Utf8;
        if (impl_->to == Encoding::Utf8)
            halves = utf8In ? (impl_->options.byCharacter ? 3 : 4) : 6;
        else
            halves = utf8In ? 2 : 4;
    }
    constexpr std::size_t kSlack = 64;  // whole-word stores past the last unit
    const std::size_t limit = std::numeric_limits<std::size_t>::max();
    return n > (limit - kSlack) / halves ? limit : n * halves / 2 + kSlack;
}

Converter::Progress Converter::convert(std::string_view in, bool atEnd, char* out, std::size_t& written) {
    written = 0;
    if (!impl_ || !impl_->setup) return {0, status()};
    Impl& s = *impl_;
    try {
        Progress p;
        if (s.legacy) {
            phrases::Losses losses;
            p.used = s.legacy->convert(in, atEnd, out, written, s.offset, losses);
            s.losses.merge(fromPhrases(losses));
        } else {
            Losses losses;
            Pass pass(s, in, atEnd, out, losses);
            p = pass.run();
            written = pass.written();
            s.losses.merge(losses);
        }
        s.offset += p.used;
        return p;
    } catch (...) {
        // Out of memory in the phrase layer: nothing of this call counts.
        written = 0;
        return {0, {Status::OutOfMemory, 0}};
    }
}

Converter::Progress Converter::convert(std::string_view in, bool atEnd, std::string& out) {
    const std::size_t base = out.size();
    try {
        out.resize(base + maxOutput(in.size()));
    } catch (...) {
        out.resize(base);
        return {0, {Status::OutOfMemory, 0}};
    }
    std::size_t written = 0;
    Progress p = convert(in, atEnd, out.data() + base, written);
    out.resize(base + written);
    return p;
}

std::size_t Converter::lastCut(std::string_view in) const {
    if (!impl_ || !impl_->setup) return 0;
    if (impl_->legacy) {
        // The phrase layer reads `in` from its start when no byte of it can
        // end a piece; but `in` may start inside a pair, and pairs alone read
        // as pairs from either byte: no cut found so can be trusted.
        const bool gb = impl_->options.direction == Direction::ToTraditional;
        auto endsPieces = [gb](unsigned char b) {
            return b == 0x80 || b == 0xFF || (gb ? b < 0x80 : b < 0x40 || b == 0x7F);
        };
        if (std::none_of(in.begin(), in.end(), [&](char b) { return endsPieces(static_cast<unsigned char>(b)); }))
            return 0;
        return impl_->legacy->lastCut(in);
    }
    // After a byte that is a whole character of its own and never a source
    // unit: any ASCII byte in UTF-8; in the code pages, where bytes 0x40-0x7E
    // may be trails, one below 0x40.
    const unsigned limit = impl_->from == Encoding::Utf8 ? 0x80 : 0x40;
    for (std::size_t k = in.size(); k > 0; --k)
        if (static_cast<unsigned char>(in[k - 1]) < limit) return k;
    return 0;
}

std::uint64_t Converter::offset() const { return impl_ ? impl_->offset : 0; }

void Converter::setOffset(std::uint64_t offset) {
    if (impl_) impl_->offset = offset;
}

const Losses& Converter::losses() const {
    static const Losses none;
    return impl_ ? impl_->losses : none;
}

Losses Converter::takeLosses() { return impl_ ? std::exchange(impl_->losses, Losses{}) : Losses{}; }

std::string Converter::feed(std::string_view chunk, Status* status) {
    Status st = this->status();
    std::string out;
    if (st) {
        Impl& s = *impl_;
        try {
            std::string_view data = chunk;
            if (!s.pending.empty()) {
                s.pending.append(chunk);
                data = s.pending;
            }
            Progress p = convert(data, false, out);
            if (p.status) {
                // What is left stays for the next chunk (it may be the pending
                // bytes themselves).
                std::string rest(data.substr(p.used));
                s.pending.swap(rest);
            } else {
                s.pending.clear();
                s.stopped = p.status;
            }
            st = p.status;
        } catch (...) {
            out.clear();
            st = s.stopped = {Status::OutOfMemory, 0};
        }
    }
    if (status) *status = st;
    return out;
}

std::string Converter::finish(Status* status) {
    Status st = this->status();
    std::string out;
    if (st) {
        Impl& s = *impl_;
        Progress p = convert(s.pending, true, out);
        s.pending.clear();
        if (!p.status) s.stopped = p.status;
        st = p.status;
    }
    if (status) *status = st;
    return out;
}

}  // namespace duvaline
