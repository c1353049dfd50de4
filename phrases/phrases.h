// The phrase layer: conversions that one table entry can't get right
// (头发 -> 頭髮, 皇后 stays 皇后), found by phrase in runs of double-byte units,
// with the module's code tables for every unit no phrase covers.
//
// Codes here are double-byte codes of the source or target set, lead byte
// high: GB2312 codes for GB2BIG's source and BIG5's target, and the reverse.
#pragma once

#include <convert/basBIG2GB.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace phrases {

enum class Direction { GB2BIG, BIG2GB };

// The phrase dictionary built into the library for one direction: phrases of
// source codes, each with the target codes it becomes, unit for unit. Loaded
// on first use, once; immutable and safe from any number of threads.
class Dictionary {
public:
    static const Dictionary& Builtin(Direction direction);

    std::size_t size() const;  // phrases
    int maxLength() const;     // units of the longest phrase

    struct Impl;
    explicit Dictionary(std::unique_ptr<Impl> impl);
    ~Dictionary();
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Units a cover may hold back unsettled (without atEnd) at most: where
// phrases overlap without end, a run is settled in pieces of this length.
inline constexpr std::size_t kMaxHold = 4096;

// Covers codes[0, n), a run of source codes, with phrases of `dictionary`:
// the fewest segments (a unit no phrase covers counts as one), ties broken as
// backward maximum matching would. out[k] becomes the target code the phrase
// gives unit k, or 0 where no phrase covers it. Returns how many units are
// settled: n when `atEnd`, else a prefix ending where no phrase can span, so
// that a run given in pieces is covered exactly as the whole run.
std::size_t Cover(const Dictionary& dictionary, const std::uint16_t* codes, std::size_t n, bool atEnd,
                  std::uint16_t* out);

// The counterpart of a character outside the source code set (a GBK
// character that GB2312 lacks, say), for conversions between Unicode texts:
// 镕 -> 鎔. The character itself where it has none.
char32_t ExtraCharacter(Direction direction, char32_t c);

// What a character without counterpart (table entry 0x2020) becomes in the
// byte form: the fill code's two spaces, or the mark U+25A1 (□, GB2312 A1F5,
// Big5 A1BC), which both sets have.
enum class Missing { Spaces, Mark };

// Where a run of one kind of loss first happened, and how often.
struct Loss {
    std::uint64_t count = 0;
    std::uint64_t offset = 0;  // byte offset of the first one in the stream
    char32_t character = 0;    // the first one; U+DC00 + byte for a byte that is no character
    void add(std::uint64_t at, char32_t c) {
        if (count++ == 0) offset = at, character = c;
    }
    // Adds the losses of a later stretch of the same stream.
    void merge(const Loss& later) {
        if (later.count && !count) offset = later.offset, character = later.character;
        count += later.count;
    }
};

struct Losses {
    Loss noCounterpart;  // source characters whose entry is 0x2020 and no phrase covers
    Loss outsideSource;  // bytes copied unchanged: no pair of the source set
    bool any() const { return noCounterpart.count || outsideSource.count; }
    void merge(const Losses& later) {
        noCounterpart.merge(later.noCounterpart);
        outsideSource.merge(later.outsideSource);
    }
};

// The byte form with phrases, over a copy of the module's table taken when it
// is made (as basBIG2GB::ByteConverter). Code page 936 bytes in and out; the
// output has the same length as the per-character form's and equals it
// wherever no phrase matched and Missing is Spaces. Made once, convert may be
// called from several threads at a time on different streams.
class ByteConverter {
public:
    ByteConverter(Direction direction, bool usePhrases = true, Missing missing = Missing::Spaces);
    ~ByteConverter();
    ByteConverter(const ByteConverter&) = delete;
    ByteConverter& operator=(const ByteConverter&) = delete;

    // False when the module's tables could not be loaded (convert then
    // copies its input).
    bool ready() const;

    // Converts a prefix of `in`, writing to `out`, which has room for
    // in.size() + 1 bytes, and setting `written`; returns the prefix's length.
    // Unless `atEnd`, the bytes a later one could change are left over: pass
    // them again in front of the next chunk. Losses are added to `losses`,
    // with offsets counted from `offset`, the stream offset of in[0].
    std::size_t convert(std::string_view in, bool atEnd, char* out, std::size_t& written, std::uint64_t offset,
                        Losses& losses) const;

    // The length of the longest prefix of `in` that ends where no unit or
    // phrase spans, so that pieces cut there convert exactly as the whole
    // (each piece converted with atEnd); 0 when there is none.
    std::size_t lastCut(std::string_view in) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace phrases
