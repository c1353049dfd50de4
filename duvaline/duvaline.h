// duvaline: Chinese text between simplified (GB2312) and traditional (Big5)
// characters, by phrase and by character, in UTF-8 or in the legacy
// encodings; and detection of the encoding a text is in.
//
// Threads: every function and every const member here may be called from any
// number of threads at once. The code tables are taken from the conversion
// module (basBIG2GB) once, at the first use of the library, and never change
// after, on every road (the legacy pair's byte form included); a program that embeds tables of its own
// (duvaline_embed_resources) has them found before the library's built-in ones. A Converter object is used by one
// thread at a time; several Converters may run at once. The first use loads the module's tables (basBIG2GB::InitDATA)
// where they are not loaded yet: a program that also calls the module's own routines keeps to the module's rules for
// them.
//
// Bad input: any bytes are taken. Ill-formed UTF-8 input stops a conversion
// at the offset of the first ill-formed sequence (Status::InvalidInput); bytes
// of input in any other encoding that are no character are counted as losses
// (Losses::unencodable) and never stop it.
//
// Nothing here throws, prints or exits. Where memory runs out, a call returns
// Status::OutOfMemory with what it says below.
#pragma once

#include <duvaline/export.h>
#include <duvaline/version.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace duvaline {

// The version of the library linked, "MAJOR.MINOR.PATCH" (DUVALINE_VERSION
// is the one of the headers compiled against).
DUVALINE_EXPORT std::string_view Version();

enum class Direction {
    ToTraditional,  // GB2312's simplified characters to Big5's traditional ones
    ToSimplified,   // and back
};

enum class Encoding {
    Gb2312,  // GB2312 bytes in code page 936, as the conversion module reads them
    Gbk,     // code page 936 as a character set: GB2312 and the rest of GBK
    Big5,    // Big5 bytes; read as characters through code page 950
    Utf8,
    Gb18030,    // all of GB18030: one, two and four bytes, every Unicode character
    Big5Hkscs,  // Big5 with Hong Kong's characters (HKSCS-2008)
    Utf16,      // read by its byte order mark (big-endian without one); written little-endian with one
    Utf16Le,
    Utf16Be,
};

// Every encoding, as --list shows them: gb2312, gbk, gb18030, big5,
// big5-hkscs, utf-8, utf-16, utf-16le, utf-16be.
DUVALINE_EXPORT std::span<const Encoding> Encodings();
// "gb2312", "gbk", "big5", "utf-8", "gb18030", "big5-hkscs", "utf-16",
// "utf-16le", "utf-16be".
DUVALINE_EXPORT std::string_view Name(Encoding encoding);
// As messages name it: "GB2312", "GBK", "Big5", "UTF-8", "GB18030",
// "Big5-HKSCS", "UTF-16", "UTF-16LE", "UTF-16BE".
DUVALINE_EXPORT std::string_view DisplayName(Encoding encoding);
// The encoding a name or an alias stands for, in any case and with '_' for
// '-' (Aliases lists them: "cp936", "cp950", "big5hkscs", "utf16", ...).
// Nothing for any other name.
DUVALINE_EXPORT std::optional<Encoding> ParseEncoding(std::string_view name);
// The other names an encoding is known by.
DUVALINE_EXPORT std::span<const std::string_view> Aliases(Encoding encoding);
// Whether an encoding holds every Unicode character (UTF-8, UTF-16,
// GB18030): Missing::Keep goes only with these outputs.
DUVALINE_EXPORT bool HoldsEveryCharacter(Encoding encoding);

// Regional vocabulary, by phrase only and off unless asked for: the words a
// region writes otherwise, and its character forms, where the target set has
// them (a word it lacks is converted as without vocabulary). Taiwan's words
// (软件 -> 軟體, 内存 -> 記憶體) or Hong Kong's character forms (臺 -> 台) for
// ToTraditional; the mainland's words (軟體 -> 软件) for ToSimplified. Words
// may have another length than theirs. The lists are made from OpenCC's
// regional data where LibreOffice's help in both translations supports
// each entry (phrases/vocabulary_evidence.txt).
enum class Vocabulary { None, Taiwan, HongKong, Mainland };
// "tw", "hk", "cn"; "none".
DUVALINE_EXPORT std::string_view Name(Vocabulary vocabulary);
// The vocabulary a name stands for: "tw", "hk", "cn" (any case), "none".
DUVALINE_EXPORT std::optional<Vocabulary> ParseVocabulary(std::string_view name);
// Whether a vocabulary fits a direction: None always; Taiwan and HongKong
// ToTraditional, Mainland ToSimplified.
DUVALINE_EXPORT bool Fits(Vocabulary vocabulary, Direction direction);

// What a character without counterpart (a table entry of 0x2020 that no
// phrase covers) becomes.
enum class Missing {
    Default,  // Spaces with byCharacter; else Keep into UTF-8, UTF-16 and GB18030, Mark into the others
    Spaces,   // two spaces, as the code tables' fill code 0x2020 gives them
    Mark,     // kMark
    Keep,     // the character itself; only into UTF-8, UTF-16 and GB18030, which hold every character
};

// The visible mark, U+25A1 (□), which GB2312 (A1F5) and Big5 (A1BC) both
// have: what Missing::Mark writes, and what a character becomes in GB2312 or
// Big5 output when that encoding lacks it.
inline constexpr char32_t kMark = U'\u25A1';
// What bytes of input that are no character become in UTF-8, UTF-16 and
// GB18030 output (kMark in the others).
inline constexpr char32_t kReplacement = U'\uFFFD';

// What a conversion does. The source set is GB2312 for ToTraditional and
// Big5 for ToSimplified: the characters whose code page 936 (or 950) bytes are
// a pair the module's tables hold (lead 0xA1-0xF7 and trail 0xA1-0xFE; or
// lead 0xA1-0xFE and trail 0x40-0x7E or 0xA1-0xFE).
//
// From GB2312 to Big5 (ToTraditional) and from Big5 to GB2312
// (ToSimplified), the legacy pair, the conversion is the module's byte form
// with phrases: with byCharacter and Missing::Spaces its output is byte for
// byte basBIG2GB::GB2BIGBytes (BIG2GBBytes); bytes that are no pair of the
// source set are copied unchanged (and counted as outsideSource).
//
// Every other combination reads the input as characters (code page 936 for
// GB2312 and GBK, code page 950 for Big5, and the encoding named for the
// others; UTF-16 by its byte order mark, which is not a character of the
// text), converts each run of
// source characters by phrase and what no phrase covers by the table (all by
// the table with byCharacter; an entry that is no character of the target's
// code page counts as no counterpart), gives each character outside the
// source set the phrase layer's counterpart for it (a GBK character GB2312
// lacks, say; itself with byCharacter), and writes the result in `to`; its
// output is what converting in the legacy pair and re-encoding would give,
// where that is defined. Into the target's own encoding (Big5 for
// ToTraditional) table entries are written as they stand. GB2312 output holds
// ASCII and the source set of ToTraditional, Big5 output ASCII and that of
// ToSimplified; any other character becomes kMark there (unencodable), and
// so it does in GBK and Big5-HKSCS output where they lack it. Into GBK,
// GB18030 and Big5-HKSCS, which hold more than the target set, a character
// without counterpart that the output holds is written as itself and is no
// loss; `missing` decides only for one the output lacks. A UTF-8 byte order
// mark at the start of the stream is dropped from legacy output; UTF-16
// output (Utf16) starts with one.
//
// Big5 input: codes that Big5 lacks but Big5-HKSCS has are counted as
// outsideEncoding; outside the module's grid (lead below 0xA1) they are read
// as Big5-HKSCS characters, in it (the user-defined rows FA40-FEFE,
// C6A1-C8FE, which code page 950 reads as private use) converted as the
// module converts them. Other codes of the user-defined rows outside the grid
// are bytes that are no character.
struct Options {
    Direction direction = Direction::ToTraditional;
    // Unset: the direction's legacy pair, GB2312 -> Big5 or Big5 -> GB2312.
    std::optional<Encoding> from, to;
    // The code tables alone, one character at a time, as the module converts.
    bool byCharacter = false;
    Missing missing = Missing::Default;
    // With a vocabulary that does not fit the direction, or with
    // byCharacter: BadOptions.
    Vocabulary vocabulary = Vocabulary::None;
};

// One kind of loss: how many, and the first one.
struct Loss {
    std::uint64_t count = 0;
    std::uint64_t offset = 0;  // input byte offset of the first, in the stream
    // The first: its character; U+DC00 + byte for a byte that is no
    // character, 0 for a Big5 pair that is no character.
    char32_t character = 0;
    // The first one's bytes in the input, as they stand (count 0: none): the
    // character's own, or the byte or pair that is no character.
    char bytes[4] = {};
    std::uint8_t size = 0;

    std::string_view input() const { return {bytes, size}; }
    // Whether the first is a character; false for bytes that are no
    // character, which input() shows.
    bool isCharacter() const { return character != 0 && (character < 0xDC00 || character > 0xDCFF); }
};

struct Losses {
    // Characters of the source set without counterpart; `character` is the
    // input's (0 for a Big5 pair that is no character).
    Loss noCounterpart;
    // Characters outside the source set written unchanged into GB2312 or Big5
    // output (in the legacy pair, the bytes it copies that are no pair of the
    // source set, as the phrase layer counts them).
    Loss outsideSource;
    // Characters the output encoding lacks, written as kMark (`character` is
    // the one lacking); and bytes of input other than UTF-8 that are no
    // character (ill-formed or unmapped: a four-byte GB18030 sequence cut
    // short, an unpaired UTF-16 surrogate, an odd byte at the end of UTF-16),
    // written as kMark or kReplacement.
    Loss unencodable;
    // Big5-HKSCS codes in Big5 input (the input is likely Big5-HKSCS:
    // convert it from that); `character` is the first one's in HKSCS.
    Loss outsideEncoding;

    bool any() const {
        return noCounterpart.count || outsideSource.count || unencodable.count || outsideEncoding.count;
    }
    // Adds the losses of a later stretch of the same stream.
    void merge(const Losses& later) {
        merge(noCounterpart, later.noCounterpart);
        merge(outsideSource, later.outsideSource);
        merge(unencodable, later.unencodable);
        merge(outsideEncoding, later.outsideEncoding);
    }

private:
    static void merge(Loss& into, const Loss& later) {
        if (!later.count) return;
        const std::uint64_t count = into.count;
        if (!count) into = later;
        into.count = count + later.count;
    }
};

struct Status {
    enum Kind {
        Ok,
        InvalidInput,  // ill-formed UTF-8 at `offset` (a stream offset)
        BadOptions,    // options a Converter can't run with: `refused` says which
        NoTables,      // the code tables could not be loaded
        OutOfMemory,
        Undetected,  // ConvertDetected: the input is no text in an encoding a conversion reads
    };
    // What BadOptions refused.
    enum class Refused : std::uint8_t {
        Nothing,
        Output,      // `to` is an encoding that is read only (none is)
        Keep,        // Missing::Keep into an output that lacks characters (GB2312, GBK, Big5, Big5-HKSCS)
        Vocabulary,  // a vocabulary that does not fit the direction, or with byCharacter
    };
    Kind kind = Ok;
    std::uint64_t offset = 0;
    Refused refused = Refused::Nothing;

    explicit operator bool() const { return kind == Ok; }
    // What went wrong, in words for a message ("" for Ok).
    DUVALINE_EXPORT std::string_view reason() const;
};

// Whether a conversion can write `encoding` (Options::to): every one can.
DUVALINE_EXPORT bool Writable(Encoding encoding);

// The options as a Converter resolves them: `from` and `to` set (where
// unset, the direction's legacy pair), `missing` other than Default.
DUVALINE_EXPORT Options Resolved(const Options& options);
// Ok when a Converter takes the options; else BadOptions and what it
// refuses. The check a Converter makes, without making one.
DUVALINE_EXPORT Status Validate(const Options& options);

// A stream converter. Input may be cut anywhere: the output of the pieces,
// joined, is exactly the output of the whole, and so are the losses.
class DUVALINE_EXPORT Converter {
public:
    // Never fails outward: status() says whether it can convert.
    explicit Converter(const Options& options = {});
    ~Converter();
    Converter(Converter&&) noexcept;
    Converter& operator=(Converter&&) noexcept;

    // Ok; or why it converts nothing (BadOptions, NoTables, OutOfMemory, also
    // for a moved-from Converter); or the error feed or finish stopped at.
    Status status() const;
    const Options& options() const;
    // The options as it resolved them (also when it refused them): the
    // input's and the output's encoding (unset, the direction's legacy
    // pair), and what a character without counterpart becomes (Default
    // resolved).
    Encoding from() const;
    Encoding to() const;
    Missing missing() const;
    // Whether it converts the legacy pair by the module's byte form (GB2312
    // to Big5 with ToTraditional, Big5 to GB2312 with ToSimplified), the
    // fastest road; every other conversion reads the input as characters.
    bool legacyPair() const;

    // Room `convert` needs at `out` for `n` bytes of input: 4n + 64 at most
    // (SIZE_MAX where that overflows); a regional word is at most twice as
    // many characters as the word it replaces.
    std::size_t maxOutput(std::size_t n) const;

    struct Progress {
        std::size_t used = 0;  // bytes of `in` converted
        Status status;         // InvalidInput: the ill-formed sequence starts at in[used]
    };

    // Converts a prefix of `in` into `out` (room for maxOutput(in.size())),
    // setting `written`. Unless `atEnd`, the bytes a later chunk could change
    // (a character cut off, a run a phrase may span) are left over, at most
    // kMaxHeld: pass them again in front of the next chunk. Ill-formed UTF-8
    // stops it with everything before converted. Losses are counted with
    // stream offsets from offset(), which advances by `used`. When the
    // converter can't convert (status()) or memory runs out: used and
    // written 0, and that status.
    Progress convert(std::string_view in, bool atEnd, char* out, std::size_t& written);
    // The same, appending to `out` (left as it was when memory runs out).
    Progress convert(std::string_view in, bool atEnd, std::string& out);

    // The length of the longest prefix of `in` that ends where no character
    // or phrase spans whatever came before it, so that pieces cut there, each
    // converted with atEnd by a converter of its own (setOffset to the
    // piece's place), give the whole's output; 0 when there is none.
    std::size_t lastCut(std::string_view in) const;
    // Whether the input may go in pieces to converters of their own at all
    // (setOffset at each piece's place): false for UTF-16 read by its byte
    // order mark, which only the start of the stream tells.
    bool piecesAnywhere() const;

    // The stream offset of the next byte to convert; 0 at first.
    std::uint64_t offset() const;
    void setOffset(std::uint64_t offset);
    const Losses& losses() const;
    // The losses counted so far, after which the count starts again from
    // none (offsets stay stream offsets): what each stretch of a stream lost,
    // one stretch at a time.
    Losses takeLosses();

    // Buffered form: the output for everything given so far that no later
    // chunk can change, keeping the rest; finish converts the rest. On an
    // error the output for everything before it comes back, `status` (when
    // given) says what it was, and later calls return nothing with it.
    // Out of memory: nothing, and OutOfMemory.
    std::string feed(std::string_view chunk, Status* status = nullptr);
    std::string finish(Status* status = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Bytes `convert` may leave over at most.
inline constexpr std::size_t kMaxHeld = std::size_t(32) << 10;

// The bytes a stream's steps leave over at the end of a chunk (a character
// or a phrase cut off), carried in front of the next chunk. A step is
// `bool step(std::string_view in, bool atEnd, std::size_t& used)`: it
// converts (or checks) a prefix of `in`, sets `used` to its length (all of it
// when atEnd), and returns false to stop the stream. Converter::feed, the
// command's streams and the Python module's stream all carry through it.
// Nothing here throws: where memory runs out, take returns false and
// outOfMemory() says so.
class DUVALINE_EXPORT Carry {
public:
    // `maxHeld`: the most bytes a step leaves over (more are carried too, at
    // the cost of a copy).
    explicit Carry(std::size_t maxHeld = kMaxHeld);
    ~Carry();
    Carry(const Carry&) = delete;
    Carry& operator=(const Carry&) = delete;

    // The bytes held for the next chunk.
    std::string_view held() const { return {data_ + front_ - held_, held_}; }
    void clear() { held_ = 0; }
    bool outOfMemory() const { return outOfMemory_; }

    // The most bytes a step of take(chunk) is given at once: the bytes held
    // and the head of the chunk joined to them, copied; the rest of the
    // chunk is stepped over where it is.
    std::size_t firstStep(std::size_t chunk) const { return held_ + std::min(chunk, joinedAtMost()); }

    // Steps over the bytes held followed by `chunk` (`atEnd`: nothing follows
    // it), once or twice, and holds what is left over. False when a step
    // stopped the stream (what is held is then undefined) or memory ran out.
    template <class Step>
    bool take(std::string_view chunk, bool atEnd, Step&& step) {
        std::size_t used = 0;
        if (held_ == 0) return step(chunk, atEnd, used) && hold(chunk.substr(used), {});
        // Joined to a head longer than a step leaves over, what is left lies
        // in the head.
        const std::size_t joined = std::min(chunk.size(), joinedAtMost());
        char* const at = room(joined);
        if (!at) return false;
        if (joined) std::memcpy(at, chunk.data(), joined);
        const std::string_view head(at - held_, held_ + joined);
        const bool whole = joined == chunk.size();
        if (!step(head, atEnd && whole, used)) return false;
        const std::size_t left = head.size() - used;
        if (whole || left > joined) return hold(head.substr(used), chunk.substr(joined));
        const std::size_t from = joined - left;
        held_ = 0;
        return step(chunk.substr(from), atEnd, used) && hold(chunk.substr(from + used), {});
    }

    // For a reader that reads into the carry: room for `n` bytes right after
    // the bytes held, starting on a page boundary (nullptr where memory runs
    // out); take(n, atEnd, step) then steps over the bytes held and the n
    // read there at once, without a copy.
    char* room(std::size_t n);
    template <class Step>
    bool take(std::size_t n, bool atEnd, Step&& step) {
        const std::string_view in(data_ + front_ - held_, held_ + n);
        std::size_t used = 0;
        return step(in, atEnd, used) && hold(in.substr(used), {});
    }

private:
    std::size_t joinedAtMost() const { return 2 * maxHeld_; }
    // Holds `rest` and then `more` (either may lie in the carry's buffer).
    bool hold(std::string_view rest, std::string_view more);
    // Makes the front at least `front` bytes and the room after it `room`,
    // keeping the bytes held.
    bool reserve(std::size_t front, std::size_t room);

    std::size_t maxHeld_;
    char* data_ = nullptr;      // page-aligned; the bytes held end at data_ + front_
    std::size_t front_ = 0;     // room for held bytes, in whole pages
    std::size_t capacity_ = 0;  // bytes at data_
    std::size_t held_ = 0;
    bool outOfMemory_ = false;
};

struct Result {
    std::string text;  // on InvalidInput, the output for the input before `status.offset`
    Status status;     // text is empty for BadOptions, NoTables, OutOfMemory
    Losses losses;
};

// Whole texts, UTF-8 in and out, with phrases unless byCharacter; a
// character without counterpart stays as it is (Missing::Keep).
DUVALINE_EXPORT Result ToTraditional(std::string_view utf8, bool byCharacter = false);
DUVALINE_EXPORT Result ToSimplified(std::string_view utf8, bool byCharacter = false);
// Any options, as a Converter with them gives the whole input.
DUVALINE_EXPORT Result Convert(std::string_view in, const Options& options);

// Whether a stream of code page 936 bytes holds a character that only Big5
// has: two bytes of the code page with a trail byte 0x40-0x7E, which no
// GB2312 character has. The answer for the stream is exactly the conversion
// module's basBIG2GB::CheckBIGBytes over the whole of it, however it is cut.
// Needs no tables.
class DUVALINE_EXPORT Big5Check {
public:
    // Checks a prefix of `in` and returns its length. Unless `atEnd`, a last
    // byte that may lead a pair is left over: pass it again in front of the
    // next chunk.
    std::size_t check(std::string_view in, bool atEnd);
    // Whether a checked byte was part of such a character; once true, it
    // stays so, and nothing later can change the answer.
    bool found() const { return found_; }

    // The length of the longest prefix of `in` that ends after a byte that
    // can lead no pair (below 0x81, or 0xFF), so that pieces cut there, each
    // checked with atEnd by a Big5Check of its own, find what the whole
    // does; 0 when there is none. Looks no further back than that byte.
    static std::size_t lastCut(std::string_view in);

private:
    bool found_ = false;
};

// What the command reads of an input that is no file (a pipe, a terminal)
// to detect its encoding: the first 64 KiB. A file is detected whole.
inline constexpr std::size_t kDetectBytes = std::size_t(64) << 10;

// Encoding detection over `bytes`, all of them: the validity of each
// encoding over the whole, the statistics on a sample spread across it.
// `complete` says whether they are the whole input: when false, a
// character cut off at the end counts against no encoding, and the answer
// is about these bytes alone. Any bytes give an answer ("binary" with
// confidence 0 where memory runs out).
struct Detection {
    // The label, the name iconv and Python know the encoding by (a static
    // string): "ascii", "utf-8", "utf-16le", "utf-16be", "utf-32le",
    // "utf-32be", "gb2312", "gbk", "gb18030", "hz", "big5", "big5-hkscs",
    // "shift_jis", "euc-jp", "iso-2022-jp", "euc-kr", "windows-1252",
    // "windows-1251", "koi8-r"; "unknown" for text no model fits, "binary"
    // for bytes that are no text.
    std::string_view name;
    // The probability that the label is right (calibrated on samples of
    // text in each encoding); 1 only where the bytes leave no doubt.
    double confidence = 0;
    // The encoding to convert it from: Utf8 for ASCII and UTF-8, Gb2312, Gbk,
    // Gb18030, Big5, Big5Hkscs, Utf16Le, Utf16Be; nothing for the others.
    std::optional<Encoding> encoding;
};
DUVALINE_EXPORT Detection Detect(std::string_view bytes, bool complete = true);

// How sure Detect must be of another encoding before input is taken for
// one that --from (an encoding to read it in) does not read.
inline constexpr double kSureDetection = 0.99;

// The detection of `bytes` when it is sure (kSureDetection) that they are
// not text that `from` reads: in another encoding (GB2312 is read by GBK,
// both by GB18030, Big5 by Big5-HKSCS and Big5-HKSCS by Big5 but for its
// supplement, which is lost, either UTF-16 by UTF-16 with its mark, ASCII
// by all), or text that is no Chinese; nothing where they may be what
// `from` reads, or are no text at all (binary, unknown).
DUVALINE_EXPORT std::optional<Detection> Mismatch(std::string_view bytes, bool complete, Encoding from);

// The encoding to convert `bytes` from by their detection `d`, as
// Options::from: d.encoding, but UTF-16 that starts with its byte order mark
// as Utf16 (which reads the mark and drops it); nothing where `d` names no
// encoding a conversion reads.
DUVALINE_EXPORT std::optional<Encoding> FromDetected(const Detection& d, std::string_view bytes);

// Convert(in, options) from the encoding Detect finds in the whole of `in`
// (FromDetected; options.from is not used), and that detection. Input that
// is no text in an encoding a conversion reads (Japanese, Korean, Western,
// Russian, unknown, binary...) is not converted: Status::Undetected, text
// empty; reason() then names the label.
struct DetectedResult : Result {
    Detection detection;
    // Status::reason(), and for Undetected what the input was found to be:
    // "no text in an encoding a conversion reads: detected as shift_jis 0.97".
    DUVALINE_EXPORT std::string reason() const;
};
DUVALINE_EXPORT DetectedResult ConvertDetected(std::string_view in, Options options);

// Whether Detect(bytes, complete) answers "utf-8" with confidence 1 (a byte
// order mark, a character of three or four bytes, Latin-script words), at a
// fraction of Detect's cost on GB and Big5 text: the test to make before
// reading input as a legacy encoding. False where memory runs out.
DUVALINE_EXPORT bool SurelyUtf8(std::string_view bytes, bool complete = true);

}  // namespace duvaline
