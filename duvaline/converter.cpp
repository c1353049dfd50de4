#include <codepage/codepage.h>
#include <codepage/cp950.h>
#include <codepage/encodings.h>
#include <duvaline/duvaline.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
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

// Units of a block given to the phrase layer at once; a longer run of
// source characters is settled in pieces (the layer holds back at most
// kMaxHold of it).
constexpr std::size_t kRun = 4 * phrases::kMaxHold;
// The most input bytes a block spans (its units' positions are kept in 32
// bits from its start).
constexpr std::size_t kSpan = std::size_t(1) << 31;

// The codes of the units that stand for a stretch of characters outside the
// source set between source units (no phrase holds a code below 0x100):
// one of ASCII alone, copied as it is, and any other.
constexpr std::uint16_t kGap = 0, kAsciiGap = 1;

// What a unit's slow path needs to know of it besides its character.
constexpr int kOtherUnit = -1;  // a character outside the source set
constexpr int kByteUnit = -2;   // a byte of legacy input that is no character

// The direction's legacy pair: the module's own byte form.
bool isLegacyPair(Direction direction, Encoding from, Encoding to) {
    return direction == Direction::ToTraditional ? from == Encoding::Gb2312 && to == Encoding::Big5
                                                 : from == Encoding::Big5 && to == Encoding::Gb2312;
}

// Keeps the first loss's bytes, `in[at, at + n)` as far as `in` has them.
void keepBytes(Loss& loss, std::string_view in, std::size_t at, std::size_t n) {
    if (at >= in.size()) return;
    n = std::min({n, in.size() - at, sizeof loss.bytes});
    std::memcpy(loss.bytes, in.data() + at, n);
    loss.size = std::uint8_t(n);
}

// The phrase layer's losses of one call over `in`, which starts at stream
// offset `start`: their first ones' bytes are in it, a pair for a character
// without counterpart, and for one copied unchanged a byte that is no
// character (U+DC00 + byte) or else a pair.
Losses fromPhrases(const phrases::Losses& l, std::string_view in, std::uint64_t start) {
    Losses out;
    auto take = [&](Loss& into, const phrases::Loss& from, bool pair) {
        into.count = from.count;
        into.offset = from.offset;
        into.character = from.character;
        if (!from.count || from.offset < start) return;
        const bool byte = !pair && from.character >= 0xDC00 && from.character <= 0xDCFF;
        keepBytes(into, in, std::size_t(from.offset - start), byte ? 1 : 2);
    };
    take(out.noCounterpart, l.noCounterpart, true);
    take(out.outsideSource, l.outsideSource, false);
    return out;
}

// What a converter holds.
struct State {
    Options options;
    Encoding from = Encoding::Gb2312, to = Encoding::Big5;
    // How the input is read: by the code pages' steps (stepped) in `input`,
    // with ASCII copied as it is or not; UTF-16's byte order mark, skipped at
    // the start of the stream (inputOpening bytes); whether UTF-16 output's
    // own has been written.
    bool stepped = false, asciiCopies = true, inputResolved = true, opened = false;
    int widen = 0;  // UTF-16 output: ASCII written as units, 1 little-endian, 2 big-endian
    codepage::Charset input = codepage::Charset::Gb2312;
    std::size_t inputOpening = 0;
    Missing missing = Missing::Spaces;
    Status setup;    // why it can't convert at all
    Status stopped;  // the error feed or finish stopped at
    const phrases::ByteConverter* legacy = nullptr;
    // With a vocabulary: the legacy pair's byte form with it, or the words
    // the decoding path's blocks are covered with.
    const phrases::WordConverter* words = nullptr;
    const phrases::Vocabulary* vocabulary = nullptr;
    const detail::OutputData* out = nullptr;
    // By character from the legacy encodings: what their source pairs become.
    const detail::PairData* pairs = nullptr;
    std::uint64_t offset = 0;
    Losses losses;
    Carry pending;  // what feed keeps for the next chunk
    // A block of units for the phrase layer: their codes, its answer, and
    // where each starts in the input, from the block's start.
    std::unique_ptr<std::uint16_t[]> codes, cover;
    std::unique_ptr<std::uint32_t[]> positions;
    // Where each unit's drafted output starts, from the block's output start
    // (at most twice the block's input: within 32 bits).
    std::unique_ptr<std::uint32_t[]> outAt;
};

// UTF-8, or code page 936 or 950; with Source, the input is in the
// source's code page, and its pairs in the grid are source codes as they
// stand, characters or not.
enum class Input { Utf8, Gb, GbSource, Big5, Big5Source, Gb18030, Gb18030Source, Stepped = 16 };
// Input read by the code pages' steps in an encoding, ASCII bytes copied
// as they are or not (UTF-16 output: they are not its bytes).
constexpr Input stepped(codepage::Charset c, bool asciiCopies) {
    return Input(int(Input::Stepped) + 2 * int(c) + asciiCopies);
}
constexpr bool isStepped(Input in) { return int(in) >= int(Input::Stepped); }
constexpr codepage::Charset charsetOf(Input in) { return codepage::Charset((int(in) - int(Input::Stepped)) / 2); }
constexpr bool copiesAscii(Input in) { return (int(in) - int(Input::Stepped)) % 2; }

// One call of convert on the decoding path: reads units from `in`, writes
// their output at `out` and counts the losses. The output position is passed
// along by value, so that the inner loops keep it in a register.
//
// By phrase the input goes in blocks of up to kRun units: read once for the
// codes of its units and where each starts (a unit for every source
// character, and one for each stretch of other characters between them, of a
// code that no phrase holds, so that one call of the phrase layer covers all
// the runs of the block as it would each on its own), then written from
// those: source units by the layer's answer or their table entry, their
// characters worked out again only for the slow path, and each stretch of
// other characters read again (one of ASCII alone copied as it is). The next
// block starts at the first unit the layer could not settle yet, or past
// the last read.
//
// UTF-8 input without a vocabulary is drafted as it is read: each unit
// written at once as no phrase would change it (its table entry, ASCII
// copied), where it is plain bytes, and where its output starts kept. The
// few units a phrase changes are then written over in place where their
// output is as long; settle writes only from the first unit the draft could
// not (a slow one, a changed one of another length) on.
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
          losses_(losses),
          foreign_(detail::foreignCodesOf(s.from)) {}

    Converter::Progress run() {
        std::size_t used;
        if (s_.stepped) {
            // UTF-16 output, or input other than UTF-8 and the code pages 936
            // and 950: one character at a time by the code pages' steps.
            used = codepage::Dispatch(s_.input, [&](auto c) {
                return s_.asciiCopies ? byPhrase<stepped(decltype(c)::value, true)>()
                                      : byPhrase<stepped(decltype(c)::value, false)>();
            });
        } else if (s_.from == Encoding::Utf8) {
            used = s_.options.byCharacter ? byCharacter() : byPhrase<Input::Utf8>();
        } else {
            const bool toTraditional = d_.direction == Direction::ToTraditional;
            if (s_.from == Encoding::Big5)
                used = toTraditional ? byPhrase<Input::Big5>() : byPhrase<Input::Big5Source>();
            else if (s_.from == Encoding::Gb18030)
                used = toTraditional ? byPhrase<Input::Gb18030Source>() : byPhrase<Input::Gb18030>();
            else
                used = toTraditional ? byPhrase<Input::GbSource>() : byPhrase<Input::Gb>();
        }
        Converter::Progress p;
        p.used = used;
        if (invalid_) p.status = {Status::InvalidInput, s_.offset + used};
        return p;
    }

    std::size_t written() const { return std::size_t(end_ - start_); }

private:
    // How a stretch of input ended: at its end, at a sequence cut short by
    // the end of a chunk, at one that is invalid, or where a block ends.
    enum class End { Whole, Held, Invalid, Stopped };
    // Reading a block for its codes, or writing output (source units by
    // their table entries), or both (Draft: the block read and drafted).
    enum class Phase { Scan, Emit, Draft };
    static constexpr bool reads(Phase p) { return p != Phase::Emit; }

    // What the inner loops read and change of a block, kept in their own
    // locals (stores of output bytes could alias members).
    struct Cursor {
        const std::uint16_t* entry;
        const Packed* target;
        const Packed* other;
        std::uint16_t* codes;
        std::uint32_t* positions;
        std::uint32_t* outAt;
        const Packed* byEntry;
        char* outBase = nullptr;  // where the block's output starts
        std::size_t base = 0;     // where the block starts in the input
        std::size_t m = 0;        // units of the block read
        bool gap = false;         // the last unit read was no source character
        bool stopped = false;
        std::size_t stopPos = 0;  // where the block ended
        // ASCII as it is written: 0 its own bytes, else UTF-16, 1
        // little-endian, 2 big-endian.
        int widen = 0;
    };

    Cursor cursor() const {
        Cursor c{d_.entry, o_.target, o_.other, s_.codes.get(), s_.positions.get(), s_.outAt.get(), o_.byEntry};
        c.widen = s_.widen;
        return c;
    }

    // ASCII bytes b[at, to) written at o as the output writes them.
    static char* copyAscii(const Cursor& x, char* o, const unsigned char* from, std::size_t n) {
        if (!x.widen) {
            std::memcpy(o, from, n);
            return o + n;
        }
        const int low = x.widen == 1 ? 0 : 1;
        for (std::size_t k = 0; k < n; ++k) o[2 * k + low] = char(from[k]), o[2 * k + 1 - low] = 0;
        return o + 2 * n;
    }

    // The first byte of a BOM's length that UTF-8 input may skip, or n_ + 1
    // when it must wait for more.
    std::size_t skipBom() const {
        // A byte order mark has no place in legacy output, and UTF-16 output
        // (Utf16) has one of its own; into UTF-8 and UTF-16LE/BE it is kept.
        if (s_.offset != 0 || s_.to == Encoding::Utf8 || s_.to == Encoding::Utf16Le || s_.to == Encoding::Utf16Be)
            return 0;
        static constexpr unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
        const std::size_t k = std::min<std::size_t>(n_, 3);
        if (!std::equal(b_, b_ + k, kBom)) return 0;
        if (k < 3) return atEnd_ ? 0 : n_ + 1;
        return 3;
    }

    std::size_t byCharacter() {
        std::size_t i = skipBom();
        if (i > n_) return 0;
        End end;
        Cursor x = cursor();
        char* o = x.widen ? utf8<true, Phase::Emit>(x, start_, i, n_, end)
                          : utf8<true, Phase::Emit, true>(x, start_, i, n_, end);
        if (end == End::Invalid) invalid_ = true;
        end_ = o;
        return i;
    }

    template <Input In>
    std::size_t byPhrase() {
        std::size_t i = 0;
        if constexpr (In == Input::Utf8 || In == stepped(codepage::Charset::Utf8, true) ||
                      In == stepped(codepage::Charset::Utf8, false)) {
            i = skipBom();
            if (i > n_) return 0;
        }
        if (s_.offset == 0) i = std::max(i, s_.inputOpening);
        char* o = start_;
        Cursor x = cursor();
        if (s_.options.byCharacter) {
            // The legacy encodings by character: every unit at once.
            End end;
            o = walk<In, Phase::Emit>(x, o, i, n_, end);
            if (end == End::Invalid) invalid_ = true;
            end_ = o;
            return i;
        }
        const bool drafts = In == Input::Utf8 && !s_.vocabulary;
        while (true) {
            x = cursor();
            x.base = i;
            x.outBase = o;
            std::size_t j = i;
            End end;
            const std::size_t limit = std::min(n_, i + kSpan);
            char* draftEnd = o;  // where the draft's output ends
            holes_.clear();
            if constexpr (In == Input::Utf8) {
                if (drafts) draftEnd = walk<In, Phase::Draft>(x, o, j, limit, end);
            }
            if (!drafts) walk<In, Phase::Scan>(x, o, j, limit, end);
            if (end == End::Whole && j < n_) end = End::Stopped;
            const std::size_t k = cover(end, x.m);
            std::size_t from = 0;
            if (drafts) {
                from = amend(x, k, draftEnd);
                o = from < x.m ? o + x.outAt[from] : draftEnd;
            }
            o = settle<In>(o, x, from, k, j);
            const std::size_t e = k < x.m ? i + x.positions[k] : j;
            if (end == End::Stopped) {
                i = e;
                continue;
            }
            if (end == End::Invalid) invalid_ = true;
            end_ = o;
            return e;
        }
    }

    // The character of the source unit at b[pos].
    template <Input In>
    char32_t characterAt(std::size_t pos) const {
        const unsigned char* p = b_ + pos;
        if constexpr (isStepped(In)) {
            const codepage::Decoded d = codepage::DecodeAs<charsetOf(In)>(p, n_ - pos);
            return d.length > 0 && d.character != codepage::kIllFormed ? d.character : 0;
        } else if constexpr (In == Input::Utf8) {
            return detail::utf8::decode(p, detail::utf8::sequenceLength(p[0]));
        } else if constexpr (In == Input::Gb18030 || In == Input::Gb18030Source) {
            const codepage::Decoded d = codepage::gb18030::decode(p, n_ - pos);
            return d.length > 0 && d.character != codepage::kIllFormed ? d.character : 0;
        } else {
            if ((In == Input::Gb || In == Input::GbSource) && (p[0] == 0x80 || p[0] == 0xFF))
                return codepage::Decode(p[0]);  // a character of one byte
            const auto code = std::uint16_t(p[0] << 8 | p[1]);
            if constexpr (In == Input::Gb || In == Input::GbSource)
                return codepage::Decode(code);
            else
                return codepage::cp950::Decode(code);
        }
    }

    // Writes over the draft of the block's first n units (of x.m, whose
    // output ends at draftEnd) the units the phrase layer changed, where
    // their output is plain bytes as long as the draft's, and counts the
    // losses of those drafted the slow way it left as they are, in order.
    // Returns the units whose output is final: up to the first changed one
    // that can't be written so.
    std::size_t amend(const Cursor& x, std::size_t n, char* draftEnd) {
        const std::uint16_t* const cover = s_.cover.get();
        const std::uint32_t* const outAt = x.outAt;
        std::size_t u = 0, h = 0;
        while (true) {
            // The next unit that is changed or a hole, up to n.
            const std::size_t hole = h < holes_.size() && holes_[h].unit < n ? holes_[h].unit : n;
#if defined(__SSE2__)
            // Eight units at a time while none is changed.
            while (u + 8 <= hole) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cover + u));
                const auto zero = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())));
                if (zero != 0xFFFF) {
                    u += std::size_t(__builtin_ctz(~zero)) / 2;
                    break;
                }
                u += 8;
            }
#endif
            while (u < hole && !cover[u]) ++u;
            if (u == n) return n;
            if (cover[u]) {
                const Packed v = x.target[cover[u]];
                char* const at = x.outBase + outAt[u];
                const char* const to = u + 1 < x.m ? x.outBase + outAt[u + 1] : draftEnd;
                const int length = detail::packedLength(v);
                if (v >= detail::kFast || std::ptrdiff_t(length) != to - at) return u;
                for (int b = 0; b < length; ++b) at[b] = char(v >> 8 * b & 0xFF);
                while (h < holes_.size() && holes_[h].unit == u) ++h;
                ++u;
                continue;
            }
            // Holes of the unit (a stretch of other characters may hold more
            // than one), as they are.
            for (; h < holes_.size() && holes_[h].unit == u; ++h) {
                const std::size_t pos = x.base + holes_[h].pos;
                const char32_t c = characterAt<Input::Utf8>(pos);
                const std::uint16_t code = x.codes[u];
                if (code >= 0x100)
                    count(x.byEntry[code], pos, c, x.entry[code]);
                else
                    count(c < 0x10000 ? x.other[c] : detail::packOther(o_, c), pos, c, kOtherUnit);
            }
            ++u;
        }
    }

    // Writes units [from, k) of the block scanned, which ends at b[end]:
    // source units as the phrase layer covered them, and each stretch of
    // other characters read again. With a vocabulary, from is 0.
    template <Input In>
    [[gnu::noinline]] char* settle(char* o, const Cursor& x, std::size_t from, std::size_t k, std::size_t end) {
        const std::uint16_t* const codes = x.codes;
        const std::uint16_t* const cover = s_.cover.get();
        const std::uint32_t* const positions = x.positions;
        const Packed* const byEntry = o_.byEntry;
        const Packed* const target = x.target;
        const phrases::Vocabulary* const vocabulary = s_.vocabulary;
        const bool forms = vocabulary && vocabulary->hasForms();
        constexpr std::size_t kNoWord = ~std::size_t(0);
        std::size_t word = 0;  // the next of words_, which starts at unit `next`
        std::size_t next = words_.empty() ? kNoWord : words_[0].start;
        for (std::size_t u = from; u < k; ++u) {
            const std::uint16_t code = codes[u];
            if constexpr (In == Input::Big5Source) {
                if (foreign_[code]) [[unlikely]]
                    countForeign(code, x.base + positions[u]);
            }
            if (u == next) [[unlikely]] {
                // The word's target in place of its units.
                const std::size_t pos = x.base + positions[u];
                const auto w = vocabulary->word(words_[word++].word);
                for (std::uint16_t t : w.target) o = emit(o, target[vocabulary->form(t)], pos, 0, vocabulary->form(t));
                u += w.source.size() - 1;
                next = word < words_.size() ? words_[word].start : kNoWord;
                continue;
            }
            if (forms && code >= 0x100) [[unlikely]] {
                const std::size_t pos = x.base + positions[u];
                const std::uint16_t t = vocabulary->form(cover[u] ? cover[u] : x.entry[code]);
                o = emit(o, target[t], pos, characterAt<In>(pos), t);
                continue;
            }
            if (code >= 0x100) [[likely]] {
                const Packed v = cover[u] ? target[cover[u]] : byEntry[code];
                if (v < detail::kFast) [[likely]] {
                    o = detail::store(o, v);
                } else {
                    const std::uint16_t t = cover[u] ? cover[u] : x.entry[code];
                    const std::size_t pos = x.base + positions[u];
                    o = slow(o, v, pos, characterAt<In>(pos), t);
                }
            } else {
                std::size_t at = x.base + positions[u];
                const std::size_t to = u + 1 < x.m ? x.base + positions[u + 1] : end;
                if constexpr (isStepped(In) && (charsetOf(In) == codepage::Charset::Utf16Le ||
                                                charsetOf(In) == codepage::Charset::Utf16Be)) {
                    if (code == kAsciiGap) {
                        // ASCII units: their low bytes, as the output writes ASCII.
                        const int low = charsetOf(In) == codepage::Charset::Utf16Le ? 0 : 1;
                        for (std::size_t q = at + std::size_t(low); q < to; q += 2) {
                            const unsigned char c = b_[q];
                            o = copyAscii(x, o, &c, 1);
                        }
                        continue;
                    }
                }
                if (code == kAsciiGap) {
#if defined(__SSE2__)
                    // Most are short: one store of 16 where 16 can be read.
                    if (to - at <= 16 && at + 16 <= n_ && !x.widen) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + at)));
                        o += to - at;
                        continue;
                    }
#endif
                    o = copyAscii(x, o, b_ + at, to - at);
                } else {
                    Cursor g = cursor();
                    End ended;
                    o = walk<In, Phase::Emit>(g, o, at, to, ended);
                }
            }
        }
        return o;
    }

    // Covers the block scanned, m codes: whole when nothing can follow it,
    // else all but the last run, which may go on, and as much of that as is
    // final. Returns the units settled.
    std::size_t cover(End end, std::size_t m) {
        std::uint16_t* const codes = s_.codes.get();
        words_.clear();
        if (end == End::Invalid || (end == End::Whole && atEnd_)) {
            if (m) coverCodes(0, m, true);
            return m;
        }
        std::size_t r = m;
        while (r > 0 && codes[r - 1] >= 0x100) --r;
        if (r) coverCodes(0, r, true);
        std::size_t k = r < m ? coverCodes(r, m - r, false) : 0;
        // A layer that settles nothing of a full block would stall the stream.
        if (r == 0 && k == 0 && end == End::Stopped) words_.clear(), k = coverCodes(0, m, true);
        return r + k;
    }

    // Covers the block's units [from, from + n), with the vocabulary's words
    // where there is one (added to words_); returns the units settled.
    std::size_t coverCodes(std::size_t from, std::size_t n, bool atEnd) {
        const phrases::Dictionary& dictionary = *d_.dictionary;
        std::uint16_t* const codes = s_.codes.get() + from;
        std::uint16_t* const cover = s_.cover.get() + from;
        if (!s_.vocabulary) return phrases::Cover(dictionary, codes, n, atEnd, cover);
        const std::size_t k = phrases::CoverWords(dictionary, *s_.vocabulary, codes, n, atEnd, cover, found_);
        for (const auto& w : found_) words_.push_back({from + w.start, w.word});
        return k;
    }

    // A unit whose packed output is not plain bytes: it counts a loss, keeps
    // its own character, or has four bytes.
    [[gnu::noinline]] char* slow(char* o, Packed v, std::size_t pos, char32_t c, int target) {
        count(v, pos, c, target);
        return write(o, v, c, target);
    }

    // A character without counterpart (kHeld): v as it is where the output
    // has the character itself, else the output's `none`.
    Packed held(Packed v, char32_t c) const {
        char bytes[4];
        return v & detail::kHeld && !(c && detail::encodeOutput(o_, c, bytes)) ? o_.none : v;
    }

    // The loss of slow's unit, if any, counted.
    void count(Packed v, std::size_t pos, char32_t c, int target) {
        if (v & detail::kHeld) {
            v = held(v, c);
            if (v & detail::kHeld) return;  // itself: no loss
        }
        if (detail::LossKind kind = detail::packedKind(v)) {
            Loss& loss = kind == detail::kNoCounterpart   ? losses_.noCounterpart
                         : kind == detail::kOutsideSource ? losses_.outsideSource
                                                          : losses_.unencodable;
            if (loss.count++ == 0) {
                loss.offset = s_.offset + pos;
                keepBytes(loss, std::string_view(reinterpret_cast<const char*>(b_), n_), pos, unitLength(pos, target));
                loss.character = kind != detail::kUnencodable ? c
                                 : target >= 0                ? detail::decodeTarget(d_, unsigned(target))
                                 : target == kOtherUnit       ? detail::mapOther(o_, c)
                                                              : c;
            }
        }
    }

    // Slow's unit written.
    char* write(char* o, Packed v, char32_t c, int target) {
        if (v & detail::kHeld) {
            // A character without counterpart, itself where the output has it.
            if (const int n = c ? detail::encodeOutput(o_, c, o) : 0) return o + n;
            v = o_.none;
        }
        if (v & detail::kKeep) return o + detail::encodeOutput(o_, c ? c : kReplacement, o);
        if (v & detail::kSpaces) return o + detail::encodeOutput(o_, U' ', o) + detail::encodeOutput(o_, U' ', o + 2);
        if (v & detail::kLong) {
            // Four bytes of the character it stands for.
            const char32_t written = target >= 0            ? detail::decodeTarget(d_, unsigned(target))
                                     : target == kOtherUnit ? detail::mapOther(o_, c)
                                                            : kReplacement;
            return o + detail::encodeOutput(o_, written, o);
        }
        return detail::store(o, v);
    }

    // The input bytes of the unit at b[pos] (`target` as slow has it).
    std::size_t unitLength(std::size_t pos, int target) const {
        const unsigned char b = b_[pos];
        if (s_.from == Encoding::Utf8) return target == kByteUnit ? 1 : std::max(1, detail::utf8::sequenceLength(b));
        // The others by their steps (a sequence cut short by the end: the rest).
        if (s_.stepped || s_.from == Encoding::Gb18030) {
            const codepage::Decoded d = codepage::Decode(s_.input, b_ + pos, n_ - pos);
            return d.length ? std::size_t(d.length) : n_ - pos;
        }
        // In the code pages a unit is two bytes wherever its first can lead a
        // pair, but a byte alone that is no character; in Big5 a pair that is
        // no character is one unit.
        if (b < 0x81 || b == 0xFF || pos + 1 >= n_) return 1;
        if (target != kByteUnit) return 2;
        const unsigned t = b_[pos + 1];
        return s_.from == Encoding::Big5 && basBIG2GB::grid::isBig5Trail(t) ? 2 : 1;
    }

    [[gnu::always_inline]] char* emit(char* o, Packed v, std::size_t pos, char32_t c, int target) {
        if (v < detail::kFast) [[likely]]
            return detail::store(o, v);
        return slow(o, v, pos, c, target);
    }

    // The block's last unit (x.m - 1), drafted the slow way: its loss is
    // counted only once the phrase layer leaves it as it is (amend).
    [[gnu::noinline]] char* draftSlow(const Cursor& x, char* o, Packed v, std::size_t pos, char32_t c, int target) {
        holes_.push_back({std::uint32_t(x.m - 1), std::uint32_t(pos - x.base)});
        return write(o, v, c, target);
    }

    // The unit at `pos` can't go into this block: the block ends before it.
    // Every unit after it is refused too.
    [[gnu::always_inline]] static bool stop(Cursor& x, std::size_t pos) {
        if (!x.stopped) x.stopped = true, x.stopPos = pos;
        x.gap = false;
        return false;
    }

    // A unit that is no source character, read: the first of a stretch of
    // them counts as a unit of code kAsciiGap while the stretch is all ASCII,
    // of code kGap once it is not. False where the block ends before it.
    // Drafting, its output starts at o.
    template <bool Ascii>
    [[gnu::always_inline]] static bool gapUnit(Cursor& x, std::size_t pos, const char* o = nullptr) {
        if (x.gap) {
            if (!Ascii) x.codes[x.m - 1] = kGap;
            return true;
        }
        if (x.m == kRun) return stop(x, pos);
        if (o) x.outAt[x.m] = std::uint32_t(o - x.outBase);
        x.positions[x.m] = std::uint32_t(pos - x.base);
        x.codes[x.m++] = Ascii ? kAsciiGap : kGap;
        x.gap = true;
        return true;
    }

    // A source unit: its code into the block, or written by its table entry
    // (by character). Its character, `charOf()`, is worked out only for the
    // slow path.
    template <Phase P, class Char>
    [[gnu::always_inline]] char* source(Cursor& x, char* o, std::uint16_t code, std::size_t pos, Char charOf) {
        if constexpr (reads(P)) {
            if (x.m == kRun) {
                stop(x, pos);
                return o;
            }
            if constexpr (P == Phase::Draft) x.outAt[x.m] = std::uint32_t(o - x.outBase);
            x.positions[x.m] = std::uint32_t(pos - x.base);
            x.codes[x.m++] = code;
            x.gap = false;
            if constexpr (P == Phase::Draft) {
                const Packed v = x.byEntry[code];
                if (v < detail::kFast) [[likely]]
                    return detail::store(o, v);
                return draftSlow(x, o, v, pos, charOf(), x.entry[code]);
            }
            return o;
        } else {
            const std::uint16_t t = x.entry[code];
            const Packed v = x.target[t];
            if (v < detail::kFast) [[likely]]
                return detail::store(o, v);
            return slow(o, v, pos, charOf(), t);
        }
    }

    template <Phase P>
    [[gnu::always_inline]] char* other(Cursor& x, char* o, char32_t c, std::size_t pos) {
        if constexpr (P == Phase::Scan) {
            gapUnit<false>(x, pos);
            return o;
        } else if constexpr (P == Phase::Draft) {
            if (!gapUnit<false>(x, pos, o)) return o;
            const Packed v = c < 0x10000 ? x.other[c] : detail::packOther(o_, c);
            if (v < detail::kFast) [[likely]]
                return detail::store(o, v);
            return draftSlow(x, o, v, pos, c, kOtherUnit);
        }
        return emit(o, c < 0x10000 ? x.other[c] : detail::packOther(o_, c), pos, c, kOtherUnit);
    }

    // A Big5-HKSCS code in Big5 input at b[pos], counted when written (so once).
    [[gnu::noinline]] void countForeign(unsigned code, std::size_t pos) {
        Loss& loss = losses_.outsideEncoding;
        if (loss.count++ == 0) {
            loss.offset = s_.offset + pos;
            loss.character = codepage::big5hkscs::decodeCode(std::uint16_t(code));
            keepBytes(loss, std::string_view(reinterpret_cast<const char*>(b_), n_), pos, 2);
        }
    }

    // A Big5-HKSCS character in Big5 input: read as it, and counted.
    template <Phase P>
    [[gnu::noinline]] char* foreign(Cursor& x, char* o, unsigned code, std::size_t pos) {
        if constexpr (P == Phase::Emit) countForeign(code, pos);
        return other<P>(x, o, codepage::big5hkscs::decodeCode(std::uint16_t(code)), pos);
    }

    template <Phase P>
    [[gnu::always_inline]] char* undecodable(Cursor& x, char* o, unsigned char b, std::size_t pos) {
        if constexpr (P == Phase::Scan) {
            gapUnit<false>(x, pos);
            return o;
        }
        return emit(o, o_.replacement, pos, char32_t(0xDC00 + b), kByteUnit);
    }

    // ASCII, which every output writes as it is (counted only, while a
    // block is read).
    template <Phase P>
    [[gnu::always_inline]] static char* ascii(Cursor& x, char* o, unsigned char c, std::size_t pos) {
        if constexpr (P == Phase::Scan) {
            gapUnit<true>(x, pos);
            return o;
        } else if constexpr (P == Phase::Draft) {
            if (!gapUnit<true>(x, pos, o)) return o;
        }
        if (x.widen) [[unlikely]]
            return copyAscii(x, o, &c, 1);
        *o = char(c);
        return o + 1;
    }

#if defined(__SSE2__)
    // ASCII from b[i] up to the first other byte of 16, copied as it is: how
    // many bytes (0 when b[i] is not ASCII; any other count when the block
    // ends before it).
    template <Phase P>
    [[gnu::always_inline]] static std::size_t ascii16(Cursor& x, const unsigned char* b, char*& o, std::size_t i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const auto high = unsigned(_mm_movemask_epi8(v));
        if (high & 1) return 0;
        const std::size_t n = high ? std::size_t(__builtin_ctz(high)) : 16;
        if constexpr (P == Phase::Scan) {
            gapUnit<true>(x, i);
        } else if (P == Phase::Draft && !gapUnit<true>(x, i, o)) {
            // The block ends before them.
        } else if (x.widen) {
            // Into UTF-16: each byte and a zero, in the output's order.
            const __m128i zero = _mm_setzero_si128();
            const bool little = x.widen == 1;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                             little ? _mm_unpacklo_epi8(v, zero) : _mm_unpacklo_epi8(zero, v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                             little ? _mm_unpackhi_epi8(v, zero) : _mm_unpackhi_epi8(zero, v));
            o += 2 * n;
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            o += n;
        }
        return n;
    }
#endif

#if defined(__SSE2__)
    // By character, UTF-8 at p (p[0, 80) read): the 64 bytes up to the first
    // that is neither ASCII nor a three-byte sequence with lead 0xE1-0xEF but
    // 0xED ending inside them, or up to the first such sequence whose output
    // is not plain bytes, written at o; the bytes done, 0 where the window
    // goes the general way (o kept).
    // ASCII between sequences is stored 16 bytes at once whatever its length,
    // the output having room past its end. Not for UTF-16 output, where the
    // general way is as fast.
    // InPlace (into UTF-8): the window copied whole, each sequence written
    // over while its output has three bytes too.
    template <bool InPlace>
    [[gnu::always_inline]] static std::size_t utf8Window(const unsigned char* p, char*& o, const Packed* direct) {
        std::uint64_t ascii = 0, cont = 0, lead = 0;
        for (int k = 0; k < 64; k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            const __m128i l = _mm_andnot_si128(
                _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xED))),
                _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(char(0x80 - 0xE1))), _mm_set1_epi8(char(0x80 + 15))));
            ascii |= std::uint64_t(unsigned(_mm_movemask_epi8(v)) ^ 0xFFFF) << k;
            cont |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))))) << k;
            lead |= std::uint64_t(unsigned(_mm_movemask_epi8(l))) << k;
        }
        // Leads whose sequence ends in the window; the window ends at the
        // first other byte, and each continuation byte must follow a lead.
        std::uint64_t leads = lead & (~std::uint64_t(0) >> 2);
        const std::uint64_t other = ~(ascii | cont | leads);
        const unsigned c = other ? unsigned(__builtin_ctzll(other)) : 64;
        const std::uint64_t inside = c == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << c) - 1;
        leads &= inside;
        if ((leads << 1 | leads << 2) != (cont & inside) || c == 0) return 0;
        auto at3 = [p](unsigned k) {
            const unsigned char* q = p + k;
            return unsigned(q[0] & 0x0F) << 12 | unsigned(q[1] & 0x3F) << 6 | (q[2] & 0x3F);
        };
        if constexpr (InPlace) {
            std::memcpy(o, p, 64);
            for (std::uint64_t t = leads; t; t &= t - 1) {
                const auto k = unsigned(__builtin_ctzll(t));
                const Packed out = direct[at3(k)];
                if (out >> 24 != 3) [[unlikely]] {
                    // Not three plain bytes: the bytes before it done.
                    o += k;
                    return k;
                }
                std::memcpy(o + k, &out, 2);
                o[k + 2] = char(out >> 16 & 0xFF);
            }
            o += c;
            return c;
        }
        char* w = o;
        auto gap = [&](unsigned from, unsigned to) {
            for (unsigned k = from;; k += 16) {
                std::memcpy(w + (k - from), p + k, 16);
                if (to - k <= 16) [[likely]]
                    break;
            }
            w += to - from;
        };
        unsigned pos = 0;
        for (std::uint64_t t = leads; t; t &= t - 1) {
            const auto k = unsigned(__builtin_ctzll(t));
            const Packed out = direct[at3(k)];
            if (out >= detail::kFast) [[unlikely]] {
                // The bytes before it done, it the general way.
                if (k == 0) return 0;
                gap(pos, k);
                o = w;
                return k;
            }
            gap(pos, k);
            w = detail::store(w, out);
            pos = k + 3;
        }
        gap(pos, c);
        o = w;
        return c;
    }
#endif

    // By character, the outputs direct[at(k)] of n characters, k = 0 to n - 1,
    // written at o at once: false, o kept, where one of them has a loss or a
    // long output (they go one by one then).
    template <class At>
    [[gnu::always_inline]] static bool storeAll(char*& o, const Packed* direct, int n, At at) {
        char* w = o;
        Packed any = 0;
        for (int k = 0; k < n; ++k) {
            const Packed v = direct[at(k)];
            any |= v;
            w = detail::store(w, v);
        }
        if (any >= detail::kFast) return false;
        o = w;
        return true;
    }

    template <bool ByCharacter, Phase P>
    [[gnu::always_inline]] char* character(Cursor& x, char* o, const Packed* direct, const std::uint16_t* sourceOf,
                                           char32_t c, std::size_t pos) {
        if constexpr (ByCharacter) {
            const Packed v = c < 0x10000 ? direct[c] : detail::packOther(o_, c);
            if (v < detail::kFast) [[likely]]
                return detail::store(o, v);
            const std::uint16_t code = c < 0x10000 ? sourceOf[c] : 0;
            return slow(o, v, pos, c, code ? x.entry[code] : kOtherUnit);
        } else {
            const std::uint16_t code = c < 0x10000 ? sourceOf[c] : 0;
            return code ? source<P>(x, o, code, pos, [c] { return c; }) : other<P>(x, o, c, pos);
        }
    }

    template <Input In, Phase P>
    [[gnu::noinline]] char* walk(Cursor& cur, char* o, std::size_t& at, std::size_t limit, End& end) {
        static_assert(P != Phase::Draft || In == Input::Utf8, "only UTF-8 input is drafted");
        if constexpr (isStepped(In))
            return steps<charsetOf(In), copiesAscii(In), P>(cur, o, at, limit, end);
        else if constexpr (In == Input::Utf8)
            return utf8<false, P>(cur, o, at, limit, end);
        else if constexpr (In == Input::Gb)
            return legacy<Family::Gb, false, P>(cur, o, at, limit, end);
        else if constexpr (In == Input::GbSource)
            return legacy<Family::Gb, true, P>(cur, o, at, limit, end);
        else if constexpr (In == Input::Big5)
            return legacy<Family::Big5, false, P>(cur, o, at, limit, end);
        else if constexpr (In == Input::Big5Source)
            return legacy<Family::Big5, true, P>(cur, o, at, limit, end);
        else if constexpr (In == Input::Gb18030)
            return legacy<Family::Gb, false, P, true>(cur, o, at, limit, end);
        else
            return legacy<Family::Gb, true, P, true>(cur, o, at, limit, end);
    }

    // UTF-8 from b[at] up to `limit`, at most; `at` is set to where it ended.
    // With Windows (by character into bytes whose ASCII is its own), 64 bytes
    // at a time by utf8Window where they allow.
    template <bool ByCharacter, Phase P, bool Windows = false>
    char* utf8(Cursor& cur, char* o, std::size_t& at, std::size_t limit, End& end) {
        const unsigned char* const b = b_;
        const std::size_t n = n_;
        const Packed* const direct = o_.direct;
        const std::uint16_t* const sourceOf = d_.sourceOf;
        Cursor x = cur;
        std::size_t i = at;
        end = End::Whole;
        while (i < limit) {
            if (reads(P) && x.stopped) break;
#if defined(__SSE2__)
            if constexpr (Windows) {
                if (i + 80 <= limit) {
                    if (const std::size_t k = s_.to == Encoding::Utf8 ? utf8Window<true>(b + i, o, direct)
                                                                      : utf8Window<false>(b + i, o, direct)) {
                        i += k;
                        continue;
                    }
                }
            }
            if (i + 16 <= limit) {
                if (std::size_t k = ascii16<P>(x, b, o, i)) {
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
                    auto at3 = [&](int k) {
                        const unsigned char* p = b + i + k;
                        return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
                    };
                    if constexpr (ByCharacter) {
                        if (storeAll(o, direct, 5, [&](int k) { return at3(3 * k); })) [[likely]] {
                            i += 15;
                            continue;
                        }
                    } else if constexpr (reads(P)) {
                        // Five source units, their codes at once (drafted
                        // at once where all five are plain bytes).
                        if (x.m + 5 <= kRun) {
                            std::uint16_t codes[5];
                            bool all = true;
                            for (int k = 0; k < 5; ++k) {
                                codes[k] = sourceOf[at3(3 * k)];
                                all &= codes[k] != 0;
                            }
                            if constexpr (P == Phase::Draft) {
                                if (all) {
                                    Packed v[5], any = 0;
                                    for (int k = 0; k < 5; ++k) any |= v[k] = x.byEntry[codes[k]];
                                    all = any < detail::kFast;
                                    if (all) [[likely]] {
                                        for (int k = 0; k < 5; ++k) {
                                            x.outAt[x.m + std::size_t(k)] = std::uint32_t(o - x.outBase);
                                            o = detail::store(o, v[k]);
                                        }
                                    }
                                }
                            }
                            if (all) [[likely]] {
                                std::memcpy(x.codes + x.m, codes, sizeof codes);
                                const auto at = std::uint32_t(i - x.base);
                                for (std::uint32_t k = 0; k < 5; ++k) x.positions[x.m + k] = at + 3 * k;
                                x.m += 5;
                                x.gap = false;
                                i += 15;
                                continue;
                            }
                        }
                    }
                    for (int k = 0; k < 15; k += 3)
                        o = character<ByCharacter, P>(x, o, direct, sourceOf, at3(k), i + std::size_t(k));
                    i += 15;
                    continue;
                }
            }
#endif
            const unsigned c0 = b[i];
            if (c0 < 0x80) {
                o = ascii<P>(x, o, static_cast<unsigned char>(c0), i);
                ++i;
                continue;
            }
            // Three-byte sequences (the CJK characters) without the general checks.
            if (c0 >= 0xE1 && c0 <= 0xEF && c0 != 0xED && i + 2 < n && (b[i + 1] & 0xC0) == 0x80 &&
                (b[i + 2] & 0xC0) == 0x80) {
                const char32_t c = char32_t(c0 & 0x0F) << 12 | char32_t(b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F);
                o = character<ByCharacter, P>(x, o, direct, sourceOf, c, i);
                i += 3;
                continue;
            }
            const int len = detail::utf8::sequenceLength(b[i]);
            const std::size_t avail = n - i;
            if (len == 0 || !detail::utf8::continues(b + i, std::min(avail, std::size_t(len)))) {
                end = End::Invalid;
                break;
            }
            if (avail < std::size_t(len)) {
                end = atEnd_ ? End::Invalid : End::Held;
                break;
            }
            o = character<ByCharacter, P>(x, o, direct, sourceOf, detail::utf8::decode(b + i, len), i);
            i += std::size_t(len);
        }
        if (reads(P) && x.stopped) end = End::Stopped, i = x.stopPos;
        at = i;
        cur = x;
        return o;
    }

    // Input in `C` from b[at] up to `limit`, at most, one character at a time
    // by the code pages' steps; with AsciiCopies, ASCII is copied as it is.
    // Bytes that are no character are counted (undecodable), never stop it.
    template <codepage::Charset C, bool AsciiCopies, Phase P>
    char* steps(Cursor& cur, char* o, std::size_t& at, std::size_t limit, End& end) {
        const unsigned char* const b = b_;
        const std::size_t n = n_;
        const Packed* const direct = o_.direct;
        const std::uint16_t* const sourceOf = d_.sourceOf;
        Cursor x = cur;
        std::size_t i = at;
        end = End::Whole;
        while (i < limit) {
            if (P == Phase::Scan && x.stopped) break;
            if constexpr (AsciiCopies) {
#if defined(__SSE2__)
                if (i + 16 <= limit) {
                    if (std::size_t k = ascii16<P>(x, b, o, i)) {
                        i += k;
                        continue;
                    }
                }
#endif
                if (b[i] < 0x80) {
                    o = ascii<P>(x, o, b[i], i);
                    ++i;
                    continue;
                }
            }
#if defined(__SSE2__)
            // UTF-16 into an output whose ASCII is its bytes: eight units at a
            // time while they are ASCII, narrowed.
            if constexpr (C == codepage::Charset::Utf16Le || C == codepage::Charset::Utf16Be) {
                if (i + 16 <= limit && (P == Phase::Scan || !x.widen)) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
                    // Each unit as a little-endian lane: the ASCII byte low.
                    const __m128i units =
                        C == codepage::Charset::Utf16Le ? v : _mm_or_si128(_mm_srli_epi16(v, 8), _mm_slli_epi16(v, 8));
                    const __m128i other =
                        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
                    const auto ascii = unsigned(_mm_movemask_epi8(other));
                    const std::size_t k = ascii == 0xFFFF ? 8 : std::size_t(__builtin_ctz(~ascii)) / 2;
                    if (k) {
                        if constexpr (P == Phase::Scan) {
                            gapUnit<true>(x, i);
                        } else {
                            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(units, units));
                            o += k;
                        }
                        i += 2 * k;
                        continue;
                    }
                }
            }
#endif
#if defined(__SSE2__)
            // UTF-16 by character: eight units at a time where none is a
            // surrogate, each written by its table entry.
            if constexpr (C == codepage::Charset::Utf16Le || C == codepage::Charset::Utf16Be) {
                if (P == Phase::Emit && s_.options.byCharacter && i + 16 <= limit) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
                    const __m128i units =
                        C == codepage::Charset::Utf16Le ? v : _mm_or_si128(_mm_srli_epi16(v, 8), _mm_slli_epi16(v, 8));
                    const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xF800))),
                                                              _mm_set1_epi16(short(0xD800)));
                    if (!_mm_movemask_epi8(surrogate)) {
                        alignas(16) std::uint16_t u[8];
                        _mm_store_si128(reinterpret_cast<__m128i*>(u), units);
                        if (storeAll(o, direct, 8, [&](int k) { return u[k]; })) [[likely]] {
                            i += 16;
                            continue;
                        }
                    }
                }
            }
#endif
            codepage::Decoded d = codepage::DecodeAs<C>(b + i, n - i);
            if (d.length == 0) {
                if (!atEnd_) {
                    end = End::Held;
                    break;
                }
                d = {codepage::kIllFormed, int(n - i)};  // cut short by the end of the input
            }
            if (d.character == codepage::kIllFormed) [[unlikely]] {
                if (C == codepage::Charset::Big5 && d.length == 2 && foreign_[unsigned(b[i]) << 8 | b[i + 1]])
                    o = foreign<P>(x, o, unsigned(b[i]) << 8 | b[i + 1], i);
                else
                    o = undecodable<P>(x, o, b[i], i);
            } else if (s_.options.byCharacter) {
                o = character<true, P>(x, o, direct, sourceOf, d.character, i);
            } else {
                o = character<false, P>(x, o, direct, sourceOf, d.character, i);
            }
            i += std::size_t(d.length);
        }
        if (P == Phase::Scan && x.stopped) end = End::Stopped, i = x.stopPos;
        at = i;
        cur = x;
        return o;
    }

    // Three of the GB2312 grid's codes that GB18030 reads otherwise.
    static bool isGb18030Own(const unsigned char* p) {
        return (p[0] == 0xA2 && p[1] == 0xE3) || (p[0] == 0xA8 && (p[1] == 0xBC || p[1] == 0xBF));
    }

    // The 64 bytes at p (up to p[80] read), starting on a unit, written at o
    // when they are ASCII and source pairs whose outputs are plain bytes:
    // the bytes read (64, or 65 when the last pair ends past them), 0 where
    // the block goes unit by unit (o is kept then).
    template <Family F, bool Gb18030, int Widen>
    [[gnu::always_inline]] std::size_t pairBlock(const unsigned char* p, char*& o) const {
        namespace grid = basBIG2GB::grid;
        grid::Block block;
        if (!grid::readBlock<std::conditional_t<F == Family::Gb, grid::Gb, grid::Big5>>(p, block)) return 0;
        if (grid::rangeMask64(p, 0x80, 0xFF) & ~(block.taken | block.taken << 1)) return 0;
        if constexpr (Gb18030) {
            // GB18030's own three among the pairs: looked at only where a
            // pair leads with their bytes.
            const std::uint64_t leads =
                (grid::rangeMask64(p, 0xA2, 0xA2) | grid::rangeMask64(p, 0xA8, 0xA8)) & block.taken;
            for (std::uint64_t t = leads; t; t &= t - 1)
                if (isGb18030Own(p + __builtin_ctzll(t))) return 0;
        }
        const Packed* const pairs = s_.pairs->pairs;
        if (s_.pairs->twoBytes) {
            // Output offsets are input offsets: the block copied, its pairs
            // written over.
            std::memcpy(o, p, 64);
            for (std::uint64_t t = block.taken; t; t &= t - 1) {
                const int k = __builtin_ctzll(t);
                std::uint16_t code;
                std::memcpy(&code, p + k, 2);
                const Packed v = pairs[code];
                if (v >= detail::kFast) return 0;
                // Its two bytes only: the byte after may be ASCII copied.
                o[k] = char(v & 0xFF);
                o[k + 1] = char(v >> 8 & 0xFF);
            }
            o += block.length;
            return std::size_t(block.length);
        }
        char* w = o;
        // ASCII p[from, to), often none: 16 bytes stored whatever the count
        // (output has room past its end), more only for a longer run, so
        // that mixed text takes no branch it can't foresee.
        auto ascii = [&](std::size_t from, std::size_t to) {
            if constexpr (Widen == 0) {
                std::memcpy(w, p + from, 16);
                if (to - from > 16) [[unlikely]]
                    for (std::size_t k = from + 16; k < to; k += 16) std::memcpy(w + (k - from), p + k, 16);
            } else {
                // Into UTF-16: each byte and a zero, in the output's order.
#if defined(__SSE2__)
                for (std::size_t k = from;; k += 16) {
                    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
                    const __m128i zero = _mm_setzero_si128();
                    char* at = w + 2 * (k - from);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                                     Widen == 1 ? _mm_unpacklo_epi8(a, zero) : _mm_unpacklo_epi8(zero, a));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16),
                                     Widen == 1 ? _mm_unpackhi_epi8(a, zero) : _mm_unpackhi_epi8(zero, a));
                    if (to - k <= 16) [[likely]]
                        break;
                }
#else
                for (std::size_t k = from; k < to; ++k)
                    w[2 * (k - from) + (Widen == 2)] = char(p[k]), w[2 * (k - from) + (Widen == 1)] = 0;
#endif
            }
            w += (Widen ? 2 : 1) * (to - from);
        };
        std::size_t pos = 0;
        for (std::uint64_t t = block.taken; t; t &= t - 1) {
            const auto k = std::size_t(__builtin_ctzll(t));
            std::uint16_t code;
            std::memcpy(&code, p + k, 2);
            const Packed v = pairs[code];
            if (v >= detail::kFast) return 0;
            ascii(pos, k);
            w = detail::store(w, v);
            pos = k + 2;
        }
        ascii(std::min<std::size_t>(pos, 64), 64);  // the last pair may end past the block
        o = w;
        return std::size_t(block.length);
    }

    // pairBlock into UTF-16, out of the loops of the other outputs.
    template <Family F, bool Gb18030>
    [[gnu::noinline]] std::size_t widePairBlock(const unsigned char* p, char*& o) const {
        return s_.widen == 1 ? pairBlock<F, Gb18030, 1>(p, o) : pairBlock<F, Gb18030, 2>(p, o);
    }

    // GB2312, GBK (code page 936) or Big5 (code page 950) input from b[at] up
    // to `limit`, at most. With SourceFamily the input is in the source's
    // code page, and its pairs in the grid are source codes as they stand,
    // characters or not.
    // With Gb18030 (F is Gb), GB18030: its two-byte codes are code page 936's
    // but for the three in the grid it maps otherwise, A2E3 A8BC A8BF, and
    // a few outside it; four-byte codes go by their steps.
    template <Family F, bool SourceFamily, Phase P, bool Gb18030 = false>
    char* legacy(Cursor& cur, char* o, std::size_t& at, std::size_t limit, End& end) {
        const unsigned char* const b = b_;
        const std::size_t n = n_;
        const std::uint16_t* const sourceOf = d_.sourceOf;
        Cursor x = cur;
        std::size_t i = at;
        end = End::Whole;
        // By character into two-byte codes, blocks of ASCII and source pairs
        // at once; a block that is not all of them is walked unit by unit.
        std::size_t blocksFrom =
            SourceFamily && P == Phase::Emit && s_.pairs ? i : std::numeric_limits<std::size_t>::max();
        while (i < limit) {
            if (x.stopped) break;
            if constexpr (SourceFamily && P == Phase::Emit) {
                if (i >= blocksFrom && i + 80 <= limit) {
                    if (const std::size_t k =
                            s_.widen == 0 ? pairBlock<F, Gb18030, 0>(b + i, o) : widePairBlock<F, Gb18030>(b + i, o)) {
                        i += k;
                        continue;
                    }
                    blocksFrom = i + 64;
                }
            }
            const unsigned c0 = b[i];
#if defined(__SSE2__)
            if (c0 < 0x80 && i + 16 <= limit) {
                i += ascii16<P>(x, b, o, i);
                continue;
            }
#endif
            if (c0 < 0x80) {
                o = ascii<P>(x, o, static_cast<unsigned char>(c0), i);
                ++i;
                continue;
            }
            if (c0 >= 0x81 && c0 <= 0xFE) {
                if (i + 1 >= n) {
                    if (!atEnd_) {
                        end = End::Held;
                        break;
                    }
                    o = undecodable<P>(x, o, static_cast<unsigned char>(c0), i);
                    ++i;
                    continue;
                }
                const unsigned t = b[i + 1];
                const unsigned code = c0 << 8 | t;
                if constexpr (F == Family::Big5) {
                    if (foreign_[code]) [[unlikely]] {
                        // Outside the module's grid, read as Big5-HKSCS; in it
                        // (the user-defined rows), converted as the module
                        // does, and counted all the same.
                        if (!detail::isBig5Pair(code)) {
                            o = foreign<P>(x, o, code, i);
                            i += 2;
                            continue;
                        }
                        if (P == Phase::Emit) countForeign(code, i);
                    }
                }
                // A pair of the source's own grid is a source unit as it
                // stands: its character is needed only on the slow path.
                if constexpr (SourceFamily) {
                    if ((F == Family::Gb ? detail::isGbPair(code) : detail::isBig5Pair(code)) &&
                        (!Gb18030 || !isGb18030Own(b + i))) {
                        o = source<P>(x, o, std::uint16_t(code), i, [code] {
                            return char32_t(F == Family::Gb ? codepage::Decode(std::uint16_t(code))
                                                            : codepage::cp950::Decode(std::uint16_t(code)));
                        });
                        i += 2;
                        continue;
                    }
                }
                if constexpr (Gb18030) {
                    if (t >= 0x30 && t <= 0x39) [[unlikely]] {
                        codepage::Decoded d = codepage::gb18030::decode(b + i, n - i);
                        if (d.length == 0) {
                            if (!atEnd_) {
                                end = End::Held;
                                break;
                            }
                            d = {codepage::kIllFormed, int(n - i)};  // cut short by the end of the input
                        }
                        const char32_t c = d.character;
                        const unsigned src = c < 0x10000 ? sourceOf[c] : 0;
                        o = c == codepage::kIllFormed ? undecodable<P>(x, o, static_cast<unsigned char>(c0), i)
                            : src                     ? source<P>(x, o, std::uint16_t(src), i, [c] { return c; })
                                                      : other<P>(x, o, c, i);
                        i += std::size_t(d.length);
                        continue;
                    }
                }
                if constexpr (F == Family::Gb) {
                    if (codepage::IsDoubleByte(static_cast<unsigned char>(c0), static_cast<unsigned char>(t))) {
                        const char16_t c = Gb18030 ? codepage::gb18030::detail::kDouble.cell[c0 - 0x81][t - 0x40]
                                                   : codepage::Decode(std::uint16_t(code));
                        // The source's pairs are above (GB18030's three others
                        // map to no GB2312 code).
                        const unsigned src = SourceFamily && !Gb18030 ? 0 : sourceOf[c];
                        o = src ? source<P>(x, o, std::uint16_t(src), i, [c] { return char32_t(c); })
                                : other<P>(x, o, c, i);
                        i += 2;
                        continue;
                    }
                } else {
                    if (basBIG2GB::grid::isBig5Trail(t)) {
                        // Outside the module's grid, the user-defined rows'
                        // private-use characters are no Big5 ones.
                        char16_t c = codepage::cp950::Decode(std::uint16_t(code));
                        if (c >= 0xE000 && c <= 0xF8FF && !detail::isBig5Pair(code)) c = 0;
                        const unsigned src = SourceFamily || !c ? 0 : sourceOf[c];
                        o = src ? source<P>(x, o, std::uint16_t(src), i, [c] { return char32_t(c); })
                            : c ? other<P>(x, o, c, i)
                                : undecodable<P>(x, o, static_cast<unsigned char>(c0), i);
                        i += 2;
                        continue;
                    }
                }
            }
            // A byte alone: code page 936 reads 0x80 and 0xFF as characters.
            // A source character where the source is the other code page (the
            // euro sign, Big5's A3E1), as UTF-8 input reads it.
            const char16_t single = F == Family::Gb && !Gb18030 ? codepage::Decode(std::uint16_t(c0)) : 0;
            const unsigned src = SourceFamily || !single ? 0 : sourceOf[single];
            o = src ? source<P>(x, o, std::uint16_t(src), i, [single] { return char32_t(single); })
                : single && (single < 0xDC00 || single > 0xDFFF)
                    ? other<P>(x, o, single, i)
                    : undecodable<P>(x, o, static_cast<unsigned char>(c0), i);
            ++i;
        }
        if (x.stopped) end = End::Stopped, i = x.stopPos;
        at = i;
        cur = x;
        return o;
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
    const detail::ForeignCodes& foreign_;
    bool invalid_ = false;
    // The words of the block covered last, by unit, in order.
    std::vector<phrases::WordAt> words_, found_;
    // The units of the block drafted the slow way, in order: the unit and
    // where its character starts, from the block's start.
    struct Hole {
        std::uint32_t unit, pos;
    };
    std::vector<Hole> holes_;
};

}  // namespace

struct Converter::Impl : State {};

Converter::Converter(const Options& options) : impl_(new (std::nothrow) Impl) {
    if (!impl_) return;
    Impl& s = *impl_;
    s.options = options;
    const Options resolved = Resolved(options);
    s.from = *resolved.from;
    s.to = *resolved.to;
    s.missing = resolved.missing;
    const bool codePageInput =
        s.from == Encoding::Gb2312 || s.from == Encoding::Gbk || s.from == Encoding::Big5 || s.from == Encoding::Utf8;
    // UTF-16 output widens ASCII as it copies it.
    s.stepped = !(codePageInput || s.from == Encoding::Gb18030);
    s.asciiCopies = !detail::isUtf16(s.from);
    s.widen = !detail::isUtf16(s.to) ? 0 : s.to == Encoding::Utf16Be ? 2 : 1;
    s.input = detail::charsetOf(s.from);
    s.inputResolved = s.from != Encoding::Utf16;
    if (!(s.setup = Validate(options))) return;
    Status::Kind error = Status::Ok;
    if (isLegacyPair(options.direction, s.from, s.to) && options.vocabulary != Vocabulary::None) {
        s.words = detail::wordConverter(options.direction, options.vocabulary, s.missing, error);
    } else if (isLegacyPair(options.direction, s.from, s.to)) {
        s.legacy = detail::legacyConverter(options.direction, !options.byCharacter, s.missing, error);
    } else {
        s.vocabulary = detail::vocabularyOf(options.direction, options.vocabulary);
        // By character, UTF-8 and the stepped inputs read every character's
        // output from `direct`.
        s.out = options.byCharacter && (s.stepped || s.from == Encoding::Utf8)
                    ? detail::directData(options.direction, s.to, s.missing, error)
                    : detail::outputData(options.direction, s.to, s.missing, options.byCharacter, error);
        if (s.out && options.byCharacter && !s.stepped && s.from != Encoding::Utf8)
            s.pairs = detail::pairData(options.direction, s.to, s.missing, error);
        if (s.out && !options.byCharacter) {
            s.codes.reset(new (std::nothrow) std::uint16_t[kRun]);
            s.cover.reset(new (std::nothrow) std::uint16_t[kRun]);
            s.positions.reset(new (std::nothrow) std::uint32_t[kRun]);
            s.outAt.reset(new (std::nothrow) std::uint32_t[kRun]);
            if (!s.codes || !s.cover || !s.positions || !s.outAt) error = Status::OutOfMemory;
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

Encoding Converter::from() const { return impl_ ? impl_->from : Encoding::Gb2312; }

Encoding Converter::to() const { return impl_ ? impl_->to : Encoding::Big5; }

bool Converter::legacyPair() const { return impl_ && isLegacyPair(impl_->options.direction, impl_->from, impl_->to); }

std::size_t Converter::maxOutput(std::size_t n) const {
    // Output bytes per input byte at most, in halves: a character of k bytes
    // becomes at most 2 in GB2312 or Big5; in UTF-8 at most 3 from a
    // two-byte one, 4 where the phrase layer maps it beyond the BMP, 3 from
    // a single byte of the legacy encodings (0x80 is the euro sign).
    std::size_t halves = 2;
    if (impl_ && !impl_->legacy && !impl_->words) {
        const bool utf8In = impl_->from == Encoding::Utf8;
        if (impl_->to == Encoding::Utf8)
            halves = utf8In ? (impl_->options.byCharacter ? 3 : 4) : 6;
        else
            halves = utf8In ? 2 : 4;
    }
    // A regional word has at most twice as many characters as its source: 4
    // bytes in GB2312 or Big5 for a character's 2 or 3.
    if (impl_ && impl_->options.vocabulary != Vocabulary::None) halves = std::max<std::size_t>(halves, 4);
    constexpr std::size_t kSlack = 64;  // whole-word stores past the last unit
    // The roads by the code pages' steps: at most four bytes for each byte
    // (four of GB18030 for a two-byte character, two of UTF-16 for ASCII).
    if (impl_ && impl_->stepped) halves = 8;
    if (impl_ && !impl_->legacy && (impl_->to == Encoding::Gb18030 || detail::isUtf16(impl_->to))) halves = 8;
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
            s.losses.merge(fromPhrases(losses, in, s.offset));
        } else if (s.words) {
            phrases::Losses losses;
            p.used = s.words->convert(in, atEnd, out, written, s.offset, losses);
            s.losses.merge(fromPhrases(losses, in, s.offset));
        } else {
            if (!s.inputResolved) {
                // UTF-16 by its byte order mark, read at the start of the stream.
                const auto opening =
                    codepage::ReadOpening(codepage::Charset::Utf16, reinterpret_cast<const unsigned char*>(in.data()),
                                          in.size(), atEnd || s.offset != 0);
                if (!opening) return {0, {}};
                s.input = opening->charset;
                s.inputOpening = s.offset == 0 ? std::size_t(opening->skip) : 0;
                s.inputResolved = true;
            }
            std::size_t opened = 0;
            if (s.to == Encoding::Utf16 && !s.opened && s.offset == 0) {
                const std::string_view mark = codepage::OpeningBytes(codepage::Charset::Utf16);
                std::memcpy(out, mark.data(), mark.size());
                opened = mark.size();
                s.opened = true;
            }
            Losses losses;
            Pass pass(s, in, atEnd, out + opened, losses);
            p = pass.run();
            written = opened + pass.written();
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
    if (impl_->legacy || impl_->words) {
        // The phrase layer reads `in` from its start when no byte of it can
        // end a piece; but `in` may start inside a pair, and pairs alone read
        // as pairs from either byte: no cut found so can be trusted.
        const bool gb = impl_->options.direction == Direction::ToTraditional;
        auto endsPieces = [gb](unsigned char b) {
            return b == 0x80 || b == 0xFF || (gb ? b < 0x80 : b < 0x40 || b == 0x7F);
        };
        if (std::none_of(in.begin(), in.end(), [&](char b) { return endsPieces(static_cast<unsigned char>(b)); }))
            return 0;
        return impl_->words ? impl_->words->lastCut(in) : impl_->legacy->lastCut(in);
    }
    // After a byte that is a whole character of its own and never a source
    // unit: any ASCII byte in UTF-8; in the code pages, where bytes 0x40-0x7E
    // may be trails, one below 0x40.
    // UTF-16: after a unit below 0x40, at an even place; by its byte order
    // mark, not at all (a piece would not know the byte order).
    const Encoding from = impl_->from;
    if (from == Encoding::Utf16) return 0;
    if (detail::isUtf16(from)) {
        const std::size_t low = from == Encoding::Utf16Le ? 0 : 1;
        for (std::size_t k = in.size() & ~std::size_t(1); k > 0; k -= 2)
            if (in[k - 2 + (1 - low)] == 0 && static_cast<unsigned char>(in[k - 2 + low]) < 0x40) return k;
        return 0;
    }
    // GB18030's four-byte codes have bytes 0x30-0x39 inside them.
    const unsigned limit = from == Encoding::Utf8 ? 0x80 : from == Encoding::Gb18030 ? 0x30 : 0x40;
    for (std::size_t k = in.size(); k > 0; --k)
        if (static_cast<unsigned char>(in[k - 1]) < limit) return k;
    return 0;
}

bool Converter::piecesAnywhere() const { return impl_ && impl_->from != Encoding::Utf16; }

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
        const bool went = s.pending.take(chunk, false, [&](std::string_view in, bool atEnd, std::size_t& used) {
            const Progress p = convert(in, atEnd, out);
            used = p.used;
            st = p.status;
            return bool(p.status);
        });
        if (!went) {
            // Out of memory here or in convert: nothing of the call counts.
            if (s.pending.outOfMemory() || st.kind == Status::OutOfMemory) {
                out.clear();
                st = {Status::OutOfMemory, 0};
            }
            s.pending.clear();
            s.stopped = st;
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
        Progress p = convert(s.pending.held(), true, out);
        s.pending.clear();
        if (!p.status) s.stopped = p.status;
        st = p.status;
    }
    if (status) *status = st;
    return out;
}

}  // namespace duvaline
