// The facade's tables, made once per process and immutable after: a copy of
// the module's code tables, and for each direction and way of writing the
// output, what every character and every target code becomes. Internal to
// the library.
#pragma once

#include <codepage/encodings.h>
#include <convert/grid.h>
#include <duvaline/duvaline.h>
#include <phrases/phrases.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace duvaline::detail {

// The code pages' encoding of a facade's one: the same list in the same order.
constexpr codepage::Charset charsetOf(Encoding e) { return codepage::Charset(static_cast<unsigned char>(e)); }

// Outputs that hold every character, and those that hold more than the
// conversion's target set (a character without counterpart is written as
// itself there where they hold it).
constexpr bool holdsEvery(Encoding e) {
    return e == Encoding::Utf8 || e == Encoding::Gb18030 || e == Encoding::Utf16 || e == Encoding::Utf16Le ||
           e == Encoding::Utf16Be;
}
constexpr bool isWideLegacy(Encoding e) {
    return e == Encoding::Gbk || e == Encoding::Gb18030 || e == Encoding::Big5Hkscs;
}
constexpr bool isUtf16(Encoding e) { return e == Encoding::Utf16 || e == Encoding::Utf16Le || e == Encoding::Utf16Be; }

// Code page 936 (the GB2312 side) or 950 (the Big5 side).
enum class Family { Gb, Big5 };

// The grids of the module's tables: pairs its scanner takes.
using basBIG2GB::grid::isBig5Pair;
using basBIG2GB::grid::isGbPair;

enum LossKind : std::uint32_t { kNoLoss, kNoCounterpart, kOutsideSource, kUnencodable };

// What one character or target code becomes, packed in 32 bits: up to three
// output bytes (the first lowest) and their count in bits 24-25. From bit 26
// up: the kind of loss it counts as, and the flags below. Values below kFast
// are plain bytes; the others go the slow way.
using Packed = std::uint32_t;
inline constexpr Packed kFast = Packed(1) << 26;
inline constexpr int kKindShift = 26;
inline constexpr Packed kKeep = Packed(1) << 28;  // the source character itself
inline constexpr Packed kLong = Packed(1) << 29;  // four output bytes: worked out again
// The source character itself where the output holds it (no loss), else
// OutputData::none.
inline constexpr Packed kHeld = Packed(1) << 30;
inline constexpr Packed kSpaces = Packed(1) << 31;  // two spaces in UTF-16

constexpr Packed pack(const char* bytes, int n, LossKind kind = kNoLoss, Packed flags = 0) {
    Packed v = Packed(n) << 24 | Packed(kind) << kKindShift | flags;
    for (int k = 0; k < n; ++k) v |= Packed(static_cast<unsigned char>(bytes[k])) << 8 * k;
    return v;
}
constexpr int packedLength(Packed v) { return int(v >> 24 & 3); }
constexpr LossKind packedKind(Packed v) { return LossKind(v >> kKindShift & 3); }

// Writes a packed value's bytes (four bytes are stored, its length count).
inline char* store(char* out, Packed v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &v, 4);
    } else {
        out[0] = char(v & 0xFF);
        out[1] = char(v >> 8 & 0xFF);
        out[2] = char(v >> 16 & 0xFF);
    }
    return out + packedLength(v);
}

// One direction's tables over the copy of the module's.
struct DirectionData {
    Direction direction;
    Family source, target;
    phrases::Direction phraseDirection;
    const phrases::Dictionary* dictionary;
    std::uint16_t entry[65536];     // the table entry of each source code (lead byte high)
    std::uint16_t sourceOf[65536];  // the source code of each BMP character, 0 for none
};

// Big5 codes that code page 950 reads as no character or a private-use one
// and Big5-HKSCS as a character: one bit each.
struct ForeignCodes {
    std::uint64_t word[1024] = {};
    bool operator[](unsigned code) const { return word[code >> 6] >> (code & 63) & 1; }
};
// Big5 input's (made on first use); none for the other inputs.
const ForeignCodes& foreignCodesOf(Encoding from);

// How a conversion writes its output: what each target code and each
// character outside the source set becomes.
struct OutputData {
    const DirectionData* direction;
    Encoding to;
    Missing missing;  // resolved: Spaces, Mark or Keep
    bool byCharacter;
    Packed replacement;    // a byte of legacy input that is no character
    Packed none;           // a character without counterpart that the output lacks
    Packed target[65536];  // each target code (table entry or phrase unit)
    Packed other[65536];   // each BMP character outside the source set
    // One or the other (fewer pages to touch at start-up).
    union {
        Packed direct[65536];   // byCharacter (directData): each BMP character, in the source set or not
        Packed byEntry[65536];  // by phrase: each source code as its table entry writes it
    };
};

// By character, what each source pair of the legacy input becomes, by its
// two bytes as they lie in memory (lead | trail << 8 on little-endian
// machines): its packed output where that is plain bytes, else kFast (a
// loss, a Big5-HKSCS code in Big5 input, four bytes), which goes the
// per-character way. Into the legacy encodings' two-byte codes (twoBytes)
// only outputs of two bytes count as plain: output offsets are input offsets.
struct PairData {
    bool twoBytes;
    Packed pairs[65536];
};

// The counterpart of a character outside the source set (itself by
// character), the character a target code stands for (0 for none), and the
// packed output of either, as the tables hold them; `other` is also what
// characters beyond the BMP become.
char32_t mapOther(const OutputData& out, char32_t c);
// Writes `c` in the output's encoding (room for 4); 0 where it lacks it.
int encodeOutput(const OutputData& out, char32_t c, char* bytes);
char32_t decodeTarget(const DirectionData& d, unsigned code);
Packed packOther(const OutputData& out, char32_t c);

// The tables for a direction or an output, made on first use. Null with
// `error` set (NoTables, OutOfMemory) when they can't be made; a later call
// tries again after OutOfMemory.
const DirectionData* directionData(Direction direction, Status::Kind& error);
const OutputData* outputData(Direction direction, Encoding to, Missing missing, bool byCharacter, Status::Kind& error);
// The by-character output's tables with `direct` made as well, for the inputs
// that read it (UTF-8 and those read by the code pages' steps).
const OutputData* directData(Direction direction, Encoding to, Missing missing, Status::Kind& error);
// The pairs of a by-character output, made on first use (null with `error`
// set where they can't be).
const PairData* pairData(Direction direction, Encoding to, Missing missing, Status::Kind& error);
// The phrase layer's name for a direction.
phrases::Direction phraseDirection(Direction direction);
// The module's byte form with phrases over the tables' snapshot, shared by
// every converter of the legacy pair with these options (`missing`: Spaces
// or Mark).
const phrases::ByteConverter* legacyConverter(Direction direction, bool usePhrases, Missing missing,
                                              Status::Kind& error);
// The phrase layer's vocabulary for a region (nullptr for None, or where it
// does not fit the direction).
const phrases::Vocabulary* vocabularyOf(Direction direction, Vocabulary vocabulary);
// The legacy pair's byte form with a vocabulary, shared likewise.
const phrases::WordConverter* wordConverter(Direction direction, Vocabulary vocabulary, Missing missing,
                                            Status::Kind& error);

}  // namespace duvaline::detail
