// The detector's models of text that is not Chinese in GB or Big5: Japanese
// (shift_jis, euc-jp, iso-2022-jp), Korean (euc-kr), Hong Kong text
// (big5-hkscs), Western European (windows-1252) and Russian (windows-1251,
// koi8-r) text, each a table of costs in the bytes of its encoding
// (generated: models.inc), and the walks that score bytes with them; UTF-16
// and UTF-32 without a byte order mark, and HZ. Internal to detect/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "costs.h"
#include "scan.h"

namespace detect::detail {

// The generated tables' form: per lead byte, the costs of the trail bytes
// 0x40-0xFF; per model, how a character's cost spreads on the model's own
// text (mean and standard deviation, in nats).
struct LeadRow {
    unsigned char lead;
    const char* trails;
};
struct TwoByteModel {
    double mean, deviation;
    const char* single;  // bytes 0x80-0xFF that are characters alone
    LeadRow rows[128];
};
struct OneByteModel {
    double mean, deviation;
    // After an ASCII letter; after other ASCII or at the start; after each byte 0x80-0xFF.
    const char* rows[130];
};

enum class Model { ShiftJis, EucJp, EucKr, Big5Hkscs, Windows1252, Windows1251, Koi8R };
inline constexpr int kTwoByteModels = 4;
inline constexpr int kModels = 7;

struct ModelTables {
    struct Two {
        std::uint8_t pair[128 * 256];  // cost of lead 0x80-0xFF and trail, 0 where no character
        std::uint8_t single[128];      // cost of a high byte alone, 0 where it is none
    };
    struct One {
        std::uint8_t cost[130][128];  // cost of a high byte after each kind of byte, 0 where it is none
    };
    Two two[kTwoByteModels];
    One one[kModels - kTwoByteModels];
    double mean[kModels], deviation[kModels];
};

// The tables, made at build time (detect/make_tables.cpp) by buildModelTables.
const ModelTables& modelTables();

// The tables, decoded from the generated text of models.inc.
std::unique_ptr<ModelTables> buildModelTables();

// The reading of `bytes` by model `m`, as a Tally (costS and costT alike,
// `chars` the characters outside ASCII). For big5-hkscs, `outsideGB2312`
// says that a character outside code page 950 is there. Left where it turns
// hopeless (`dropped`).
Tally scanModel(std::string_view bytes, bool complete, Model m, const ModelTables& models, const CostTables& t);

// Whether `bytes` decode in model m's encoding, as a Tally whose `chars`
// and `errors` count the characters outside ASCII and the bytes that are
// none (costs are not counted): faster than scanModel on one-byte encodings.
Tally validity(std::string_view bytes, bool complete, Model m, const ModelTables& models, const CostTables& t);

// How badly `tally` fits model m: how many standard errors its mean cost
// per character lies above the mean of the model's own text, less
// kDomainSlack: text on other subjects than the help's uses rarer
// characters, but not as rare as bytes that are no text in the encoding.
inline constexpr double kDomainSlack = 2;      // nats per character, one-byte encodings
inline constexpr double kWideDomainSlack = 4;  // two-byte ones, whose characters are rarer
double misfit(const Tally& tally, Model m, const ModelTables& models);

// UTF-16 without a byte order mark, scored as Chinese text by its units;
// characters below U+0080 (which the other byte order reads as ideographs
// of U+xx00) cost kUtf16AsciiCost each.
inline constexpr unsigned kUtf16AsciiCost = 2 * kUnitsPerNat;
Tally scanUtf16(std::string_view bytes, bool bigEndian, bool complete, const CostTables& t);

// Bytes that are UTF-32 text: a whole number of units, each a scalar value,
// at least `least` of them, NUL units no commoner than in text.
bool utf32Text(std::string_view bytes, bool bigEndian, std::size_t least);

// The bytes' NUL bytes at even and at odd places.
struct NulPlaces {
    std::size_t even = 0, odd = 0;
};
NulPlaces nulPlaces(std::string_view bytes);

// ASCII-only encodings of Chinese and Japanese (`bytes` have no byte outside
// ASCII): the reading of `bytes` as HZ
// (GB2312 between ~{ and ~}) or ISO-2022-JP (JIS X 0208 after ESC $ B or
// ESC $ @), scored by GB2312's and EUC-JP's costs; `chars` counts the
// characters of two bytes, 0 when the bytes never switch to them.
Tally scanHz(std::string_view bytes, const CostTables& t);
Tally scanIso2022Jp(std::string_view bytes, const ModelTables& models);

}  // namespace detect::detail
