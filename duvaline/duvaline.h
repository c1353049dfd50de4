// duvaline: Chinese text between simplified (GB2312) and traditional (Big5)
// characters, by phrase and by character, in UTF-8 or in the legacy
// encodings; and detection of the encoding a text is in.
//
// DRAFT of the public facade: the shape the command, the Python module and
// embedders code against. Its owner may refine names and add to it; the
// streaming Converter (convert, lastCut, setOffset, losses, feed/finish)
// keeps this shape.
//
// Everything here is safe from any number of threads: the tables are loaded
// once and immutable after; a Converter object is used by one thread at a
// time. Nothing throws, prints or exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace duvaline {

// The library's version, "MAJOR.MINOR.PATCH".
std::string_view Version();

enum class Direction {
    ToTraditional,  // GB2312's simplified characters to Big5's traditional ones
    ToSimplified,   // and back
};

enum class Encoding {
    Gb2312,  // GB2312 bytes in code page 936, as the module reads them
    Gbk,     // code page 936 as a character set: GB2312 and the rest of GBK
    Big5,    // Big5 bytes; Big5 characters read through code page 950
    Utf8,
};

// "gb2312", "gbk", "big5", "utf-8"; Parse also takes common spellings
// (upper case, "utf8", "cp936", "cp950").
std::string_view Name(Encoding encoding);
std::optional<Encoding> ParseEncoding(std::string_view name);

// What a character without counterpart becomes.
enum class Missing {
    Default,  // Spaces with byCharacter; else Mark into GB2312/Big5, Keep into UTF-8
    Spaces,   // two spaces, as the code tables' fill code 0x2020 gives
    Mark,     // U+25A1 (□), which GB2312 (A1F5) and Big5 (A1BC) both have
    Keep,     // the character itself; only with UTF-8 output
};

struct Options {
    Direction direction = Direction::ToTraditional;
    // Unset: the direction's legacy pair, GB2312 -> Big5 or Big5 -> GB2312.
    std::optional<Encoding> from, to;
    // The code tables alone, one character at a time, as the module converts:
    // in GB2312 -> Big5 and Big5 -> GB2312, byte for byte its output.
    bool byCharacter = false;
    Missing missing = Missing::Default;
};

// One kind of loss: how many, and the first one.
struct Loss {
    std::uint64_t count = 0;
    std::uint64_t offset = 0;  // input byte offset of the first
    char32_t character = 0;    // the first; U+DC00 + byte for a byte that is no character
};

struct Losses {
    Loss noCounterpart;  // characters of the source set without counterpart
    Loss outsideSource;  // characters outside the source set, copied unchanged into GB2312/Big5 output
    Loss unencodable;    // characters the output encoding lacks
    bool any() const { return noCounterpart.count || outsideSource.count || unencodable.count; }
    // Adds the losses of a later stretch of the same stream.
    void merge(const Losses& later);
};

struct Status {
    enum Kind {
        Ok,
        InvalidInput,  // ill-formed UTF-8 at `offset`
        BadOptions,    // e.g. Missing::Keep with GB2312 or Big5 output
        NoTables,      // the built-in tables could not be loaded
        OutOfMemory,
    };
    Kind kind = Ok;
    std::uint64_t offset = 0;
    explicit operator bool() const { return kind == Ok; }
};

// A stream converter. Input may be cut anywhere: the output of the pieces,
// joined, is exactly the output of the whole.
class Converter {
public:
    explicit Converter(const Options& options = {});
    ~Converter();
    Converter(Converter&&) noexcept;
    Converter& operator=(Converter&&) noexcept;

    // Ok, or why nothing can be converted (bad options, no tables).
    Status status() const;
    const Options& options() const;

    // Room `convert` needs at `out` for `n` bytes of input.
    std::size_t maxOutput(std::size_t n) const;

    struct Progress {
        std::size_t used = 0;  // bytes of `in` converted
        Status status;         // InvalidInput: the ill-formed sequence starts at in[used]
    };

    // Converts a prefix of `in` into `out` (room for maxOutput(in.size())),
    // setting `written`. Unless `atEnd`, the bytes a later chunk could change
    // are left over (at most kMaxHeld): pass them again in front of the next
    // chunk. Losses are counted with offsets from offset(), which advances by
    // `used`.
    Progress convert(std::string_view in, bool atEnd, char* out, std::size_t& written);
    // The same, appending to `out`.
    Progress convert(std::string_view in, bool atEnd, std::string& out);

    // The length of the longest prefix of `in` that ends where nothing
    // spans, so that pieces cut there, each converted with atEnd by a
    // converter of its own (setOffset to the piece's place), give the whole's
    // output; 0 when there is none.
    std::size_t lastCut(std::string_view in) const;

    std::uint64_t offset() const;
    void setOffset(std::uint64_t offset);
    const Losses& losses() const;

    // Buffered form: output for `chunk` so far, keeping what it needs for
    // the next; then what is left at the end. After an error, nothing more.
    std::string feed(std::string_view chunk, Status* status = nullptr);
    std::string finish(Status* status = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Bytes `convert` may leave over at most.
inline constexpr std::size_t kMaxHeld = std::size_t(32) << 10;

struct Result {
    std::string text;
    Status status;
    Losses losses;
};

// Whole texts. UTF-8 in and out, with phrases unless byCharacter.
Result ToTraditional(std::string_view utf8, bool byCharacter = false);
Result ToSimplified(std::string_view utf8, bool byCharacter = false);
// Any options.
Result Convert(std::string_view in, const Options& options);

// Encoding detection over the first 64 KiB.
struct Detection {
    std::string_view name;  // "ascii", "utf-8", "utf-16le", "utf-16be", "gb2312", "gbk", "gb18030", "big5", "binary"
    double confidence = 0;  // 0 to 1
};
Detection Detect(std::string_view bytes);

}  // namespace duvaline
