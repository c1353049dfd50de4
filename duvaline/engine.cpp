#include "engine.h"

#include <codepage/codepage.h>
#include <codepage/cp950.h>
#include <codepage/encodings.h>
#include <convert/basBIG2GB.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "utf8.h"

namespace duvaline::detail {

namespace {

// The module's tables as they were at the library's first use.
struct Snapshot {
    bool ready = false;
    std::int16_t gb[basBIG2GB::kGBCount];
    std::int16_t big5[basBIG2GB::kBIG5Count];
};

const Snapshot& snapshot() {
    static Snapshot s;
    // Loaded once, by whichever thread comes first; the others wait for it.
    static const bool loaded = [] {
        if (!basBIG2GB::DataReady) basBIG2GB::InitDATA();
        s.ready = basBIG2GB::DataReady;
        std::memcpy(s.gb, basBIG2GB::GBOrder, sizeof s.gb);
        std::memcpy(s.big5, basBIG2GB::BIG5Order, sizeof s.big5);
        return true;
    }();
    (void)loaded;
    return s;
}

// A value made by the first caller that needs it and kept for the whole run;
// a failed making (out of memory) is tried again by the next caller.
template <class T>
class Lazy {
public:
    template <class Make>
    const T* get(Make make, Status::Kind& error) {
        if (const T* v = value_.load(std::memory_order_acquire)) return v;
        std::lock_guard lock(mutex_);
        const T* v = value_.load(std::memory_order_relaxed);
        if (!v) {
            v = make(error);
            value_.store(v, std::memory_order_release);
        }
        return v;
    }

private:
    std::atomic<const T*> value_{nullptr};
    std::mutex mutex_;
};

// Room for tables, zeroed. On Linux, the first `filled` bytes, which are
// filled as soon as they are made, are mapped with their pages at once, in
// place of a page fault each; the rest only where it is written.
void* tablePages(std::size_t n, std::size_t filled) {
#if defined(__linux__)
#if defined(MADV_POPULATE_WRITE)
    const bool some = filled < n;
#else
    const bool some = false;
#endif
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (some ? 0 : MAP_POPULATE), -1, 0);
    if (p == MAP_FAILED) return nullptr;
#if defined(MADV_POPULATE_WRITE)
    // Without it (kernels before 5.14) the pages come as they are written.
    if (some && filled > 0) madvise(p, filled, MADV_POPULATE_WRITE);
#endif
    return p;
#else
    (void)filled;
    return std::calloc(1, n);
#endif
}

template <class T>
struct FreePages {
    void operator()(T* p) const {
        p->~T();
#if defined(__linux__)
        munmap(p, sizeof(T));
#else
        std::free(p);
#endif
    }
};

template <class T>
std::unique_ptr<T, FreePages<T>> newTables(std::size_t filled = sizeof(T)) {
    void* p = tablePages(sizeof(T), filled);
    return std::unique_ptr<T, FreePages<T>>(p ? new (p) T : nullptr);
}

unsigned char lowByte(unsigned v) { return static_cast<unsigned char>(v & 0xFF); }

// The code of `c` in GB2312's or Big5's set as the module's grid has them
// (ASCII as itself), -1 where it has none.
int encodeInto(Encoding to, char32_t c) {
    if (c < 0x80) return int(c);
    if (c >= 0x10000) return -1;
    if (to == Encoding::Gb2312) {
        std::uint16_t v = codepage::Encode(char16_t(c));
        return v != codepage::kNoCode && isGbPair(v) ? int(v) : -1;
    }
    std::uint16_t v = codepage::cp950::Encode(char16_t(c));
    return isBig5Pair(v) ? int(v) : -1;
}

Packed packCode(unsigned code, LossKind kind = kNoLoss) {
    const char bytes[2] = {char(code >> 8), char(lowByte(code))};
    return code < 0x100 ? pack(bytes + 1, 1, kind) : pack(bytes, 2, kind);
}

Packed packUtf8(char32_t c, LossKind kind = kNoLoss) {
    const Packed k = Packed(kind) << kKindShift;
    // As utf8::encode writes it, worked out in place: the tables' sweeps
    // pack every BMP character.
    if (c < 0x80) return k | Packed(1) << 24 | c;
    if (c < 0x800) return k | Packed(2) << 24 | (0x80 | (c & 0x3F)) << 8 | (0xC0 | c >> 6);
    if (c < 0x10000)
        return k | Packed(3) << 24 | (0x80 | (c & 0x3F)) << 16 | (0x80 | (c >> 6 & 0x3F)) << 8 | (0xE0 | c >> 12);
    return k | kLong;
}

// A BMP character that is no surrogate: one unit of UTF-16.
bool isUnit(char32_t c) { return c < 0x10000 && !(c >= 0xD800 && c <= 0xDFFF); }

// Such a character in UTF-16, as codepage::Encode writes it (Utf16
// little-endian).
Packed packUnit(bool bigEndian, char32_t c, LossKind kind) {
    const Packed unit = bigEndian ? (c >> 8 | (c & 0xFF) << 8) : c;
    return Packed(kind) << kKindShift | Packed(2) << 24 | unit;
}

// `c` in `to`, 0 bytes where it lacks it; GB2312 and Big5 as the grid has them.
int encodeIn(Encoding to, char32_t c, char* bytes) {
    if (to == Encoding::Gb2312 || to == Encoding::Big5) {
        const int code = encodeInto(to, c);
        if (code < 0) return 0;
        if (code < 0x100) return bytes[0] = char(code), 1;
        bytes[0] = char(code >> 8);
        bytes[1] = char(lowByte(unsigned(code)));
        return 2;
    }
    return codepage::Encode(charsetOf(to), c, bytes);
}

// `c` written in `to`: kMark, counted as unencodable, where `to` lacks it;
// `kind` otherwise. Four bytes are worked out again (kLong).
Packed packCharacter(Encoding to, char32_t c, LossKind kind) {
    if (to == Encoding::Utf8) return packUtf8(c, kind);
    if (isUtf16(to) && isUnit(c)) return packUnit(to == Encoding::Utf16Be, c, kind);
    char bytes[4];
    const int n = encodeIn(to, c, bytes);
    if (n == 0) {
        // Most characters of the tables' sweeps, so worked out once.
        static const auto marks = [] {
            std::array<Packed, 9> m{};
            for (Encoding e : Encodings()) m[std::size_t(e)] = packCharacter(e, kMark, kUnencodable);
            return m;
        }();
        return marks[std::size_t(to)];
    }
    return n == 4 ? Packed(kind) << kKindShift | kLong : pack(bytes, n, kind);
}

Packed packMissing(Encoding to, Missing missing) {
    switch (missing) {
        // Two spaces are four bytes of UTF-16: written on the slow path.
        case Missing::Spaces:
            return isUtf16(to) ? Packed(kNoCounterpart) << kKindShift | kSpaces : pack("  ", 2, kNoCounterpart);
        case Missing::Keep: return Packed(kNoCounterpart) << kKindShift | kKeep;
        default: return packCharacter(to, kMark, kNoCounterpart);
    }
}

bool isScalar(char32_t c) { return c < 0x110000 && !(c >= 0xD800 && c <= 0xDFFF); }

DirectionData* makeDirection(Direction direction, Status::Kind& error) {
    const Snapshot& tables = snapshot();
    if (!tables.ready) {
        error = Status::NoTables;
        return nullptr;
    }
    auto d = newTables<DirectionData>();
    if (!d) {
        error = Status::OutOfMemory;
        return nullptr;
    }
    const bool toTraditional = direction == Direction::ToTraditional;
    d->direction = direction;
    d->source = toTraditional ? Family::Gb : Family::Big5;
    d->target = toTraditional ? Family::Big5 : Family::Gb;
    d->phraseDirection = phraseDirection(direction);
    try {
        d->dictionary = &phrases::Dictionary::Builtin(d->phraseDirection);
    } catch (...) {
        error = Status::OutOfMemory;
        return nullptr;
    }
    // The tables come zeroed: codes outside the grid and characters outside
    // the source set stay 0. The source code of a character is the code page's
    // encoding of it where that is a pair of the grid; the code pages encode a
    // character only into a code that decodes to it, so the pairs' decodings
    // find every one.
    namespace grid = basBIG2GB::grid;
    auto source = [&](unsigned code, char16_t c, std::uint16_t encoded) {
        if (c >= 0x80 && !(c >= 0xD800 && c <= 0xDFFF) && encoded == code) d->sourceOf[c] = std::uint16_t(code);
    };
    if (toTraditional) {
        grid::forEachPair<grid::Gb>([&](unsigned lead, unsigned trail, std::int32_t pos) {
            const unsigned code = lead << 8 | trail;
            d->entry[code] = std::uint16_t(tables.gb[pos]);
            const char16_t c = codepage::Decode(std::uint16_t(code));
            source(code, c, codepage::Encode(c));
        });
    } else {
        grid::forEachPair<grid::Big5>([&](unsigned lead, unsigned trail, std::int32_t pos) {
            const unsigned code = lead << 8 | trail;
            d->entry[code] = std::uint16_t(tables.big5[pos]);
            const char16_t c = codepage::cp950::Decode(std::uint16_t(code));
            source(code, c, codepage::cp950::Encode(c));
        });
    }
    return d.release();
}

// What mapOther gives for c outside ASCII, `extra` being the phrase layer's
// counterpart of it (c where there is none).
char32_t chooseOther(const OutputData& out, char32_t c, char32_t extra) {
    if (out.byCharacter) return c;
    return isScalar(extra) && extra != 0 ? extra : c;
}

// packOther for c outside ASCII that becomes d.
Packed packMapped(const OutputData& out, char32_t c, char32_t d) {
    // Unchanged into GB2312 or Big5 output: a character of neither set the
    // conversion leaves as it is, which the report names.
    const bool narrow = out.to == Encoding::Gb2312 || out.to == Encoding::Big5;
    return packCharacter(out.to, d, narrow && d == c ? kOutsideSource : kNoLoss);
}

// The target and other tables of `out` with `packChar`, which packs as
// packCharacter into out.to does: a sweep of every BMP character, inlined
// into one loop per Unicode output.
template <class PackChar>
void fillOutput(OutputData& out, bool raw, Packed none, std::span<const std::pair<char32_t, char32_t>> extras,
                PackChar packChar) {
    const DirectionData& d = *out.direction;
    if (raw) {
        for (unsigned t = 0; t < 0x10000; ++t) out.target[t] = packCode(t);
    } else {
        // Both code pages decode only lead bytes 0x81-0xFE.
        std::fill(out.target, out.target + 0x8100, none);
        std::fill(out.target + 0xFF00, out.target + 0x10000, none);
        for (unsigned t = 0x8100; t < 0xFF00; ++t) {
            const char32_t c = decodeTarget(d, t);
            out.target[t] = c ? packChar(c, kNoLoss) : none;
        }
    }
    out.target[basBIG2GB::grid::kFill] = none;
    // Every character as itself, as packOther gives it where the phrase
    // layer has no counterpart; then the counterparts it has (by phrase).
    const LossKind itself = out.to == Encoding::Gb2312 || out.to == Encoding::Big5 ? kOutsideSource : kNoLoss;
    for (char32_t c = 0; c < 0x80; ++c) out.other[c] = packChar(c, kNoLoss);
    // By the ranges in which UTF-8 and UTF-16 each write one way, so that
    // each loop is one straight sweep.
    auto sweep = [&](char32_t from, char32_t to) {
        for (char32_t c = from; c < to; ++c) out.other[c] = packChar(c, itself);
    };
    sweep(0x80, 0x800);
    sweep(0x800, 0xD800);
    sweep(0xD800, 0xE000);
    sweep(0xE000, 0x10000);
    for (const auto& [c, extra] : extras) {
        if (c >= 0x80 && c < 0x10000) out.other[c] = packMapped(out, c, chooseOther(out, c, extra));
    }
}

OutputData* makeOutput(const DirectionData& d, Encoding to, Missing missing, bool byCharacter, Status::Kind& error) {
    // By character, `direct` is made only for the inputs that read it.
    auto out = newTables<OutputData>(byCharacter ? offsetof(OutputData, direct) : sizeof(OutputData));
    if (!out) {
        error = Status::OutOfMemory;
        return nullptr;
    }
    out->direction = &d;
    out->to = to;
    out->missing = missing;
    out->byCharacter = byCharacter;
    out->replacement = packCharacter(to, holdsEvery(to) ? kReplacement : kMark, kUnencodable);
    // Into the target's own encoding a code is written as it is, as the
    // module's byte form writes it; otherwise as the character it stands for.
    const bool raw =
        (to == Encoding::Big5 && d.target == Family::Big5) || (to == Encoding::Gb2312 && d.target == Family::Gb);
    out->none = packMissing(to, missing);
    // Into an output wider than the target set, a character without
    // counterpart is itself where the output holds it.
    const Packed none = isWideLegacy(to) ? kHeld : out->none;
    try {
        const auto extras = byCharacter ? std::span<const std::pair<char32_t, char32_t>>()
                                        : phrases::ExtraCharacters(d.phraseDirection);
        auto units = [to](bool bigEndian) {
            return [to, bigEndian](char32_t c, LossKind kind) {
                return isUnit(c) ? packUnit(bigEndian, c, kind) : packCharacter(to, c, kind);
            };
        };
        switch (to) {
            case Encoding::Utf8:
                fillOutput(*out, raw, none, extras, [](char32_t c, LossKind kind) { return packUtf8(c, kind); });
                break;
            case Encoding::Utf16:
            case Encoding::Utf16Le: fillOutput(*out, raw, none, extras, units(false)); break;
            case Encoding::Utf16Be: fillOutput(*out, raw, none, extras, units(true)); break;
            default:
                fillOutput(*out, raw, none, extras,
                           [to](char32_t c, LossKind kind) { return packCharacter(to, c, kind); });
        }
    } catch (...) {
        // The phrase layer's character map could not be made.
        error = Status::OutOfMemory;
        return nullptr;
    }
    if (!byCharacter) {
        // Codes outside the grid's leads have entry 0.
        namespace grid = basBIG2GB::grid;
        const unsigned first = grid::kLeadFirst << 8, last = (grid::kBig5LeadLast + 1) << 8;
        std::fill(out->byEntry, out->byEntry + first, out->target[0]);
        for (unsigned code = first; code < last; ++code) out->byEntry[code] = out->target[d.entry[code]];
        std::fill(out->byEntry + last, out->byEntry + 0x10000, out->target[0]);
    }
    return out.release();
}

void fillDirect(OutputData& out) {
    const DirectionData& d = *out.direction;
    for (char32_t c = 0; c < 0x10000; ++c) {
        const std::uint16_t source = d.sourceOf[c];
        out.direct[c] = source ? out.target[d.entry[source]] : out.other[c];
    }
}

int directionIndex(Direction direction) { return direction == Direction::ToTraditional ? 0 : 1; }
int missingIndex(Missing missing) { return missing == Missing::Spaces ? 0 : missing == Missing::Mark ? 1 : 2; }

}  // namespace

const ForeignCodes& foreignCodesOf(Encoding from) {
    static const ForeignCodes none;
    if (from != Encoding::Big5) return none;
    static const ForeignCodes codes = [] {
        ForeignCodes f;
        for (unsigned code = 0x8100; code < 0x10000; ++code) {
            const char16_t c = codepage::cp950::Decode(std::uint16_t(code));
            if ((c == 0 || (c >= 0xE000 && c <= 0xF8FF)) && codepage::big5hkscs::decodeCode(std::uint16_t(code)))
                f.word[code >> 6] |= std::uint64_t(1) << (code & 63);
        }
        return f;
    }();
    return codes;
}

char32_t mapOther(const OutputData& out, char32_t c) {
    if (out.byCharacter || c < 0x80) return c;
    return chooseOther(out, c, phrases::ExtraCharacter(out.direction->phraseDirection, c));
}

char32_t decodeTarget(const DirectionData& d, unsigned code) {
    if (code < 0x100) return 0;
    if (d.target == Family::Big5) return codepage::cp950::Decode(std::uint16_t(code));
    return codepage::Decode(std::uint16_t(code));
}

Packed packOther(const OutputData& out, char32_t c) {
    if (c < 0x80) return packCharacter(out.to, c, kNoLoss);
    return packMapped(out, c, mapOther(out, c));
}

int encodeOutput(const OutputData& out, char32_t c, char* bytes) {
    if (out.to == Encoding::Utf8) return isScalar(c) ? utf8::encode(c, bytes) : 0;
    return encodeIn(out.to, c, bytes);
}

const DirectionData* directionData(Direction direction, Status::Kind& error) {
    static Lazy<DirectionData> slots[2];
    return slots[directionIndex(direction)].get([&](Status::Kind& e) { return makeDirection(direction, e); }, error);
}

const OutputData* outputData(Direction direction, Encoding to, Missing missing, bool byCharacter, Status::Kind& error) {
    const DirectionData* d = directionData(direction, error);
    if (!d) return nullptr;
    static Lazy<OutputData> slots[2][9][3][2];
    return slots[directionIndex(direction)][int(to)][missingIndex(missing)][byCharacter].get(
        [&](Status::Kind& e) { return makeOutput(*d, to, missing, byCharacter, e); }, error);
}

const OutputData* directData(Direction direction, Encoding to, Missing missing, Status::Kind& error) {
    const OutputData* out = outputData(direction, to, missing, true, error);
    if (!out) return nullptr;
    // Filled once, under the slot's lock, before any converter reads it;
    // nothing else writes these tables after they are made.
    static Lazy<OutputData> slots[2][9][3];
    return slots[directionIndex(direction)][int(to)][missingIndex(missing)].get(
        [&](Status::Kind&) {
            fillDirect(const_cast<OutputData&>(*out));
            return out;
        },
        error);
}

const PairData* pairData(Direction direction, Encoding to, Missing missing, Status::Kind& error) {
    const OutputData* out = outputData(direction, to, missing, true, error);
    if (!out) return nullptr;
    static Lazy<PairData> slots[2][9][3];
    return slots[directionIndex(direction)][int(to)][missingIndex(missing)].get(
        [&](Status::Kind& e) -> PairData* {
            auto p = newTables<PairData>();
            if (!p) {
                e = Status::OutOfMemory;
                return nullptr;
            }
            const DirectionData& d = *out->direction;
            std::fill(std::begin(p->pairs), std::end(p->pairs), kFast);
            p->twoBytes = !holdsEvery(to) || to == Encoding::Gb18030;
            const ForeignCodes& foreign = foreignCodesOf(d.source == Family::Big5 ? Encoding::Big5 : Encoding::Gb2312);
            auto put = [&](unsigned lead, unsigned trail, std::int32_t) {
                const unsigned code = lead << 8 | trail;
                const Packed v = out->target[d.entry[code]];
                if (v >= kFast || (d.source == Family::Big5 && foreign[code])) return;
                if (p->twoBytes && packedLength(v) != 2) return;
                const unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                std::uint16_t w;
                std::memcpy(&w, in, 2);
                p->pairs[w] = v;
            };
            namespace grid = basBIG2GB::grid;
            if (d.source == Family::Gb)
                grid::forEachPair<grid::Gb>(put);
            else
                grid::forEachPair<grid::Big5>(put);
            return p.release();
        },
        error);
}

phrases::Direction phraseDirection(Direction direction) {
    return direction == Direction::ToTraditional ? phrases::Direction::GB2BIG : phrases::Direction::BIG2GB;
}

const phrases::ByteConverter* legacyConverter(Direction direction, bool usePhrases, Missing missing,
                                              Status::Kind& error) {
    // Over the same copy of the tables as every other road, whenever made.
    const Snapshot& tables = snapshot();
    if (!tables.ready) {
        error = Status::NoTables;
        return nullptr;
    }
    static Lazy<phrases::ByteConverter> slots[2][2][2];
    const bool toTraditional = direction == Direction::ToTraditional;
    const std::span<const std::int16_t> table =
        toTraditional ? std::span<const std::int16_t>(tables.gb) : std::span<const std::int16_t>(tables.big5);
    const bool mark = missing == Missing::Mark;
    return slots[directionIndex(direction)][usePhrases][mark].get(
        [&](Status::Kind& e) -> phrases::ByteConverter* {
            try {
                return new phrases::ByteConverter(phraseDirection(direction), table, usePhrases,
                                                  mark ? phrases::Missing::Mark : phrases::Missing::Spaces);
            } catch (...) {
                e = Status::OutOfMemory;
                return nullptr;
            }
        },
        error);
}

const phrases::Vocabulary* vocabularyOf(Direction direction, Vocabulary vocabulary) {
    if (vocabulary == Vocabulary::None || !Fits(vocabulary, direction)) return nullptr;
    return phrases::Vocabulary::Builtin(phraseDirection(direction),
                                        vocabulary == Vocabulary::Taiwan     ? phrases::Region::Taiwan
                                        : vocabulary == Vocabulary::HongKong ? phrases::Region::HongKong
                                                                             : phrases::Region::Mainland);
}

const phrases::WordConverter* wordConverter(Direction direction, Vocabulary vocabulary, Missing missing,
                                            Status::Kind& error) {
    const Snapshot& tables = snapshot();
    if (!tables.ready) {
        error = Status::NoTables;
        return nullptr;
    }
    const phrases::Vocabulary* words = vocabularyOf(direction, vocabulary);
    if (!words) {
        error = Status::BadOptions;
        return nullptr;
    }
    static Lazy<phrases::WordConverter> slots[2][4][2];
    const std::span<const std::int16_t> table = direction == Direction::ToTraditional
                                                    ? std::span<const std::int16_t>(tables.gb)
                                                    : std::span<const std::int16_t>(tables.big5);
    const bool mark = missing == Missing::Mark;
    return slots[directionIndex(direction)][int(vocabulary)][mark].get(
        [&](Status::Kind& e) -> phrases::WordConverter* {
            try {
                return new phrases::WordConverter(phraseDirection(direction), table, *words,
                                                  mark ? phrases::Missing::Mark : phrases::Missing::Spaces);
            } catch (...) {
                e = Status::OutOfMemory;
                return nullptr;
            }
        },
        error);
}

}  // namespace duvaline::detail
