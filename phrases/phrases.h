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
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace phrases {

// The module's own: GB2BIG (GB2312 to Big5) or BIG2GB.
using Direction = basBIG2GB::ByteConverter::Direction;

// The phrase dictionary built into the library for one direction: phrases of
// source codes, each with the target codes it becomes, unit for unit. Loaded
// on first use, once; immutable and safe from any number of threads.
class Dictionary {
public:
    static const Dictionary& Builtin(Direction direction);

    // A dictionary in the binary form the library carries (written by
    // tools/make_phrases.py), or nullptr when the bytes are not one.
    static std::unique_ptr<Dictionary> Parse(std::span<const unsigned char> data);

    std::size_t size() const;  // phrases
    int maxLength() const;     // units of the longest phrase (0 when empty)

    struct Impl;
    explicit Dictionary(std::unique_ptr<Impl> impl);
    ~Dictionary();
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Where phrases overlap without end, the longest stretch covered as one: a
// stretch (units between two places that no phrase occurrence spans) longer
// than this is cut kMaxHold units from its start, and the occurrences across
// the cut are dropped. Counted from the stretch's start, so that chunking
// can't move it; it bounds what a cover holds back unsettled.
inline constexpr std::size_t kMaxHold = 4096;

// Covers codes[0, n), source codes (any value may appear; one that starts no
// phrase just breaks the run), with phrases of `dictionary`: in each stretch
// the fewest segments (a unit no phrase covers counts as one); among those,
// the one whose phrases are the more frequent words (the greatest sum of
// their weights, 16 ln of each word's count in the word list; a unit alone
// weighs as its own character's word); still tied, as backward maximum matching would (the longest last
// segment, then the same again before it). out[k] becomes the target code the phrase chosen gives
// unit k where that is not the code table's entry for it (the dictionary
// marks those units; the built-in ones against the shipped tables), else 0,
// as where no phrase covers it: out[k] where not 0, else the table's entry,
// is the conversion. Returns how many units are settled: n when
// `atEnd`, else the longest prefix that no later unit can change (its out
// entries are final, the rest 0): pass the rest again in front of what
// follows, and a run given in pieces is covered exactly as the whole run.
// The byte form of ByteConverter covers a run of pairs exactly as this.
std::size_t Cover(const Dictionary& dictionary, const std::uint16_t* codes, std::size_t n, bool atEnd,
                  std::uint16_t* out);

// The counterpart of a character the code table can't convert, for
// conversions between Unicode texts: one outside the source code set (a GBK
// character that GB2312 lacks, 镕 -> 鎔; a traditional character that Big5
// lacks), or one of it whose table entry is 0x2020 (钎 -> 釺). The candidates
// are those the tables choose from, in their order; the first the target set
// has wins, else the first that differs. The character itself where there is
// none.
char32_t ExtraCharacter(Direction direction, char32_t c);

// Every counterpart ExtraCharacter gives other than the character itself,
// sorted by the character: for a walk over many characters at once.
std::span<const std::pair<char32_t, char32_t>> ExtraCharacters(Direction direction);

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
// is made (after loading the tables as the module's routines do). Code page
// 936 bytes in and out. It walks the bytes with its own scan, not the
// module's, but with the same pair grid (convert/grid.h: the pair tests and
// the block reader the module's scanner reads), so pairs are taken as the
// module takes them; a run of taken pairs is covered as Cover covers its
// codes. The output has the same length as the module's byte form's
// (basBIG2GB::GB2BIGBytes, BIG2GBBytes) and equals it wherever no phrase
// matched and Missing is Spaces. When the table has an entry of one byte (no
// shipped table has), phrases are not used, since a phrase's two bytes would
// not take its place. Made once, convert may be called from several threads
// at a time on different streams.
class ByteConverter {
public:
    ByteConverter(Direction direction, bool usePhrases = true, Missing missing = Missing::Spaces);
    // The same with another dictionary of that direction (kept by the caller
    // for the converter's life).
    ByteConverter(Direction direction, const Dictionary& dictionary, Missing missing = Missing::Spaces);
    // The same over `table`, a copy of the module's table for the direction
    // (GBOrder or BIG5Order, whole) that the caller took, rather than the
    // module's table as it is now; always ready.
    ByteConverter(Direction direction, std::span<const std::int16_t> table, bool usePhrases,
                  Missing missing = Missing::Spaces);
    ~ByteConverter();
    ByteConverter(const ByteConverter&) = delete;
    ByteConverter& operator=(const ByteConverter&) = delete;

    // False when the module's tables could not be loaded (convert then
    // copies its input).
    bool ready() const;

    // Converts a prefix of `in`, writing to `out`, which has room for
    // in.size() + 1 bytes, and setting `written` (the prefix's length, as
    // output and input have the same length, unless the table has one-byte
    // entries); returns the prefix's length. Unless
    // `atEnd`, the bytes a later chunk could change are left over (a stretch
    // that may still grow, at most 2 * (kMaxHold + maxLength) bytes, a
    // possible phrase's start, a byte whose pair or character is not known
    // yet): pass them again in front of the next chunk. A stream cut anywhere
    // gives the output and losses of the whole. Losses are added to
    // `losses`, with offsets counted from `offset`, the stream offset of
    // in[0]: noCounterpart for each taken pair whose entry is 0x2020 and that
    // no phrase covers (the source character; with Missing::Mark it becomes
    // the mark), outsideSource for each code page 936 character copied
    // unchanged, that is each byte 0x80 or above that is no part of a taken
    // pair (with its trail, when the two are a code page 936 character copied
    // alone: then that character, else U+DC00 + byte).
    std::size_t convert(std::string_view in, bool atEnd, char* out, std::size_t& written, std::uint64_t offset,
                        Losses& losses) const;

    // The length of the longest prefix of `in` that ends where no unit,
    // phrase, stretch or copied character spans, so that pieces cut there
    // convert exactly as the whole (each piece converted with atEnd, losses
    // with its own offset); 0 when there is none. `in` starts where a piece
    // may start: at the stream's start or at a cut this gave. Looks at the
    // bytes after the last one that can be no part of a pair or character
    // (in GB2BIG, ASCII, 0x80 and 0xFF; in BIG2GB, bytes below 0x40, 0x7F,
    // 0x80 and 0xFF) and no further back.
    std::size_t lastCut(std::string_view in) const;

private:
    // The word converter's: with the built-in phrases over `table` (the
    // module's when null), and a convert that also tells the taken pairs
    // whose code has a word's first flag in `shown` (a byte per code, as the
    // vocabulary's): it appends, in stream order, a block's offset and a bit
    // per pair (p for the pair at offset + p), some pairs again, at least all
    // before the prefix settled.
    friend class WordConverter;
    ByteConverter(Direction direction, const std::int16_t* table, Missing missing, const std::uint8_t* shown);
    std::size_t convert(std::string_view in, bool atEnd, char* out, std::size_t& written, std::uint64_t offset,
                        Losses& losses, std::vector<std::uint64_t>& shown) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Regional vocabulary, on request: the words a region writes otherwise
// (软件 -> 軟體 for Taiwan, and back to the mainland's 软件), and a region's
// character forms (臺 -> 台 for Hong Kong). Words may change length
// (内存 -> 記憶體). Made by tools/make_vocabulary.py from OpenCC's regional
// lists, entry by entry where LibreOffice's help in both translations
// supports it (phrases/vocabulary_evidence.txt).
enum class Region { Taiwan, HongKong, Mainland };

class Vocabulary {
public:
    // The built-in vocabulary of `region` for `direction` (Taiwan and
    // HongKong for GB2BIG, Mainland for BIG2GB), or nullptr where the region
    // does not fit the direction. Loaded on first use; immutable.
    static const Vocabulary* Builtin(Direction direction, Region region);

    // A vocabulary in the text form of phrases/vocabulary_*.txt (a first
    // line, then word, counterpart, their codes, tab-separated), or nullptr
    // when the text is not one: a word of no unit, a code below 0x100, a
    // counterpart more than twice as long as its word, or a word twice. Words of one unit map target codes (character
    // forms).
    static std::unique_ptr<Vocabulary> Parse(Direction direction, std::string_view text);

    struct Word {
        std::span<const std::uint16_t> source, target;  // codes of the source and target sets
    };
    std::size_t size() const;  // words of two units or more
    Word word(std::size_t k) const;
    int maxLength() const;  // source units of the longest word (0 when none)

    // The longest word that codes[0, avail) starts with: its index, or -1.
    // `open` is set when a longer word could still match were more units to
    // follow.
    int longest(const std::uint16_t* codes, std::size_t avail, bool& open) const;
    // The same over pairs of bytes, lead first.
    int longest(const unsigned char* bytes, std::size_t avail, bool& open) const;

    // The region's form of a target code: itself where the region has none.
    std::uint16_t form(std::uint16_t target) const;
    bool hasForms() const;

    struct Impl;
    explicit Vocabulary(std::unique_ptr<Impl> impl);
    ~Vocabulary();
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// A word found by CoverWords: where it starts, and which it is.
struct WordAt {
    std::size_t start;
    std::uint32_t word;
};

// Cover with a vocabulary: the codes are covered as Cover covers them, and
// the vocabulary's words found in them, scanning forward (the leftmost, then
// the longest), take the place of their units. out[k] is as Cover gives it
// (what it holds inside a word is of no use); `words` receives the words
// found, in order: the caller writes each word's target in place of its
// units, and every other unit's code through vocabulary.form. Returns the
// units settled, as Cover does, never inside a word: pass the rest again in
// front of what follows, and a run given in pieces gives the whole's words
// and cover.
std::size_t CoverWords(const Dictionary& dictionary, const Vocabulary& vocabulary, const std::uint16_t* codes,
                       std::size_t n, bool atEnd, std::uint16_t* out, std::vector<WordAt>& words);

// The byte form with a vocabulary: ByteConverter's conversion (with the
// built-in phrases), each word found as CoverWords finds them written in
// place of its pairs, and the region's character forms. The output's length
// differs from the input's where a word's does. A word's characters all have
// counterparts (tools/make_vocabulary.py sees to it), so the losses are the
// byte form's. Made once, convert may be called from several
// threads at a time on different streams.
class WordConverter {
public:
    // `vocabulary` is kept by the caller for the converter's life.
    WordConverter(Direction direction, const Vocabulary& vocabulary, Missing missing = Missing::Spaces);
    // The same over `table`, as ByteConverter takes one.
    WordConverter(Direction direction, std::span<const std::int16_t> table, const Vocabulary& vocabulary,
                  Missing missing = Missing::Spaces);
    ~WordConverter();
    WordConverter(const WordConverter&) = delete;
    WordConverter& operator=(const WordConverter&) = delete;

    bool ready() const;

    // Appends the conversion of a prefix of `in` to `out`; returns the
    // prefix's length. Unless `atEnd`, the bytes a later chunk could change
    // are left over (as ByteConverter leaves them, and a possible word's
    // start): pass them again in front of the next chunk. Losses as
    // ByteConverter counts them, offsets from `offset`; a word loses nothing.
    std::size_t convert(std::string_view in, bool atEnd, std::string& out, std::uint64_t offset, Losses& losses) const;
    // The same into `out`, which has room for 2 * in.size() + 1 bytes (a
    // word is at most twice as long as its source), setting `written`.
    std::size_t convert(std::string_view in, bool atEnd, char* out, std::size_t& written, std::uint64_t offset,
                        Losses& losses) const;

    // As ByteConverter::lastCut, also never inside a word nor where the
    // search for words could go otherwise.
    std::size_t lastCut(std::string_view in) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace phrases
