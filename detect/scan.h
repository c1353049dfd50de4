// The decodings the detector weighs, each walked over the bytes with what it
// costs: counts of the bytes, UTF-8 checked and scored, GB and Big5 side by
// side. Internal to detect/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "costs.h"

namespace detect::detail {

// A byte that can't be decoded costs as much as a character seen once in a
// few hundred million; a decoding with more than one in kMaxErrorShare of its
// characters wrong is not text in that encoding.
inline constexpr unsigned kErrorCost = 20 * kUnitsPerNat;
inline constexpr std::size_t kMaxErrorShare = 16;
// A symbol repeating the one just before it (a rule of box drawing, a row of
// dashes) costs this little: symbols come in runs, ideographs don't.
inline constexpr unsigned kRunCost = 3;

struct ByteCounts {
    std::size_t nul = 0, control = 0, high = 0;  // high: 0x80 and above
};

// NUL bytes, controls that text has no use for (all below 0x20 but tab, line
// feed, vertical tab, form feed, carriage return and escape, which terminal
// colours use; and 0x7F), and bytes outside ASCII.
ByteCounts countBytes(std::string_view bytes);

// UTF-8 checked at every byte at once: `errors` counts the places where
// Unicode's table of well-formed byte sequences is broken (up to four for
// one wrong byte), `leads` the sequences begun, `wide` the whole sequences
// of three bytes and of four in the planes in use (where there are no
// errors), `cut` says whether the
// bytes end inside one. It stops (`hopeless`) where the errors are too many
// for text whatever follows.
struct Utf8Check {
    std::size_t errors = 0, leads = 0, wide = 0;
    bool cut = false;
    bool hopeless = false;
};
Utf8Check checkUtf8(std::string_view bytes);

// One decoding's tally: cost under the simplified and the traditional model
// (in quarters of a nat), characters outside ASCII, bytes that could not be
// decoded, and what the characters were.
struct Tally {
    std::uint64_t costS = 0, costT = 0;
    std::size_t chars = 0, errors = 0;
    bool outsideGB2312 = false;  // GB: a character of GBK outside GB2312
    bool fourByte = false;       // GB: a four-byte GB18030 sequence
    bool cut = false;            // ends inside a character
    bool dropped = false;        // left before the end: it can't be text

    void add(unsigned s, unsigned t) {
        ++chars;
        costS += s;
        costT += t;
    }
    void error() {
        ++errors;
        costS += kErrorCost;
        costT += kErrorCost;
    }
    // A character cut off at the end: no evidence when more input follows,
    // otherwise a byte that can't be decoded, though not one that makes the
    // text something else.
    void cutAtEnd(bool complete) {
        cut = true;
        if (complete) costS += kErrorCost, costT += kErrorCost;
    }
    // Whether the decoding is text: decoded to the end with few errors.
    bool text() const { return !dropped && errors * kMaxErrorShare <= chars + errors; }
    // Whether it can't be text whatever the `remaining` bytes hold (a
    // character takes two of them at least).
    bool hopeless(std::size_t remaining) const { return errors * kMaxErrorShare > chars + errors + remaining / 2; }

    bool operator==(const Tally&) const = default;
};

// The GB decoding (code page 936 and GB18030's four-byte sequences) and the
// Big5 one (code page 950) of `bytes`, both in one walk; `complete` says
// whether the bytes are all there is. A decoding that turns hopeless is left
// there (`dropped`).
void scanLegacy(std::string_view bytes, bool complete, const CostTables& t, Tally& gb, Tally& big5);

// The same, each decoding on its own from byte to byte: slower, and simple
// enough to hold scanLegacy against.
void scanEachAlone(std::string_view bytes, bool complete, const CostTables& t, Tally& gb, Tally& big5);

// What the neighbours of a letter of two UTF-8 bytes add to its cost, in
// quarters of a nat. Such letters come from other encodings far more often
// than from text when they stand next to a letter of another script (ѧУ is
// GB's 学校), or alone: a Latin one with no ASCII letter beside it (é, but
// not café), a letter of another alphabet without one of its own beside it,
// a capital after a small letter, or a combining mark after no letter. And
// text in another alphabet without a single ASCII letter, where the other
// readings are Chinese, is rare to begin with: that costs once.
inline constexpr unsigned kMixedScriptCost = 4 * kUnitsPerNat;
inline constexpr unsigned kBareLatinCost = 3 * kUnitsPerNat;
inline constexpr unsigned kBareLetterCost = 3 * kUnitsPerNat;
inline constexpr unsigned kCaseBreakCost = 3 * kUnitsPerNat;
inline constexpr unsigned kBareMarkCost = 4 * kUnitsPerNat;
inline constexpr unsigned kAlphabetCost = 6;  // 1.5 nats

// The UTF-8 decoding, scored like the others; left where it turns hopeless.
// Characters of three and four bytes are scored as Chinese, those of two as
// text in the scripts of Europe and the Middle East (CostTables::twoByte),
// with what their neighbours add.
Tally scanUtf8(std::string_view bytes, bool complete, const CostTables& t);

// Whether well-formed UTF-8 (but maybe for a cut at the end) reads as
// Latin-script text: every character outside ASCII is a Latin letter of two
// bytes or a symbol of Latin-1, and some word (a run of ASCII and such
// letters) has both kinds of letter and the case of a word: all capitals,
// or small letters after the first (café, Müller, ÉTÉ; not ÿMB).
bool latinText(std::string_view bytes, const CostTables& t);

// Whether `bytes` (after a byte order mark) are UTF-16 text: every surrogate
// paired, NUL units no more common than NUL bytes in text, and an even
// length unless more input follows.
bool utf16Text(std::string_view bytes, bool bigEndian, bool complete);

}  // namespace detect::detail
